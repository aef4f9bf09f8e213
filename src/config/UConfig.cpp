/*
 * Carries the install dialog's values between the settings storage, the view and the connection
 * test. The after-install step writes the service description first, then fills a form from
 * storage, runs the modal view on it and stores what the form holds afterwards. While the view
 * runs, btnTestarClick can test the form's values without saving them.
 */
#include "config/UConfig.h"

#include "util/UFuncoes.h"

namespace svcw {

std::string TfrmConfig::cbxBancoText() const {
    if (cbxBancoItemIndex < 0 || static_cast<std::size_t>(cbxBancoItemIndex) >= kBancoItems.size())
        return std::string(kBancoItems[0]);
    return std::string(kBancoItems[static_cast<std::size_t>(cbxBancoItemIndex)]);
}

void TfrmConfig::selectBanco(const std::string& text) {
    // Item 0 is set up front and left out of the loop, so text that matches nothing, or matches
    // item 0 itself, ends there.
    cbxBancoItemIndex = 0;
    for (std::size_t i = 1; i < kBancoItems.size(); ++i)
        if (text == kBancoItems[i]) cbxBancoItemIndex = static_cast<int>(i);
}

void TfrmConfig::loadSettings(ConfigStorage& MRegistro) {
    selectBanco(readSetting(MRegistro, setting::kBanco));
    edtDatabase = readSetting(MRegistro, setting::kDatabase);
    // The user name is read under the shared setting's name but with a default of the dialog's
    // own.
    edtUsuario =
        readSetting(MRegistro, TextSetting{setting::kUsuario.name, setting::kUsuarioDialogDefault});
    edtSenha = readSetting(MRegistro, setting::kSenha);
    edtDirLog = readSetting(MRegistro, setting::kDirLog);
    ckbLogAtivo = readSetting(MRegistro, setting::kLogAtivo);
}

void TfrmConfig::saveSettings(ConfigStorage& MRegistro) const {
    // Each value is a write of its own, with no rollback here: when one throws, those before it
    // stay written.
    MRegistro.WriteString(setting::kBanco.name, cbxBancoText());
    MRegistro.WriteString(setting::kDatabase.name, edtDatabase);
    MRegistro.WriteString(setting::kUsuario.name, edtUsuario);
    MRegistro.WriteString(setting::kSenha.name, edtSenha);
    MRegistro.WriteString(setting::kDirLog.name,
                          AcrescentaSeparador(edtDirLog, std::string(kDirLogSeparator)));
    MRegistro.WriteBoolean(setting::kLogAtivo.name, ckbLogAtivo);
}

std::string connectionErrorText(const std::string& sPbErroMsg) {
    return std::string(kConnectionErrorMessage) + "\r\n[" + sPbErroMsg + "]";
}

void TfrmConfig::btnTestarClick() {
    const HostAndDatabase place = splitHostAndDatabase(edtDatabase);
    // The tester takes the kind of database as one letter: "ORACLE" is passed as "O".
    const std::string banco = cbxBancoText().substr(0, 1);
    if (tester_.ConectaBanco(banco, place.host, place.database, edtUsuario, edtSenha))
        view_.ShowMessage(std::string(kConnectionOkMessage));
    else
        view_.ShowMessage(connectionErrorText(tester_.sPbErroMsg()));
}

namespace {
void writeDescription(ConfigStorage& MRegDesc) {
    MRegDesc.WriteString("Description", std::string(kDescription));
}

void showAndSave(ConfigStorage& MRegistro, ConfigView& view, const ConnectionTester& tester) {
    TfrmConfig frmConfig(view, tester);
    frmConfig.loadSettings(MRegistro);
    // Blocks until the dialog is closed; the save below then runs however it was closed.
    frmConfig.ShowModal();
    frmConfig.saveSettings(MRegistro);
}
}  // namespace

void ServiceAfterInstall(ConfigStorage& MRegDesc, ConfigStorage& MRegistro, ConfigView& view,
                         const ConnectionTester& tester) {
    writeDescription(MRegDesc);
    showAndSave(MRegistro, view, tester);
}

void ServiceAfterInstall(ConfigStorage& MRegDesc, ConfigStorage& MRegistro,
                         const ConfigViewFactory& makeView, const ConnectionTester& tester) {
    writeDescription(MRegDesc);
    const std::unique_ptr<ConfigView> view = makeView();
    showAndSave(MRegistro, *view, tester);
}

}  // namespace svcw
