#include "config/UConfig.h"

#include "util/UFuncoes.h"

namespace svcw {

std::string TfrmConfig::cbxBancoText() const {
    if (cbxBancoItemIndex < 0 || static_cast<std::size_t>(cbxBancoItemIndex) >= kBancoItems.size())
        return std::string(kBancoItems[0]);
    return std::string(kBancoItems[static_cast<std::size_t>(cbxBancoItemIndex)]);
}

void TfrmConfig::selectBanco(const std::string& text) {
    cbxBancoItemIndex = 0;
    for (std::size_t i = 1; i < kBancoItems.size(); ++i)
        if (text == kBancoItems[i]) cbxBancoItemIndex = static_cast<int>(i);
}

void TfrmConfig::loadSettings(ConfigStorage& MRegistro) {
    selectBanco(MRegistro.ReadString("Banco", "ORACLE"));
    edtDatabase = MRegistro.ReadString("Database", "TELURA");
    edtUsuario = MRegistro.ReadString("Usuario", "ZRM");
    edtSenha = MRegistro.ReadString("Senha", "");
    edtDirLog = MRegistro.ReadString("DirLog", std::string(kDefaultDirLog));
    ckbLogAtivo = MRegistro.ReadBoolean("LogAtivo", true);
}

void TfrmConfig::saveSettings(ConfigStorage& MRegistro) const {
    MRegistro.WriteString("Banco", cbxBancoText());
    MRegistro.WriteString("Database", edtDatabase);
    MRegistro.WriteString("Usuario", edtUsuario);
    MRegistro.WriteString("Senha", edtSenha);
    MRegistro.WriteString("DirLog", AcrescentaSeparador(edtDirLog, std::string(kDirLogSeparator)));
    MRegistro.WriteBoolean("LogAtivo", ckbLogAtivo);
}

std::string connectionErrorText(const std::string& sPbErroMsg) {
    return std::string(kConnectionErrorMessage) + "\r\n[" + sPbErroMsg + "]";
}

void TfrmConfig::btnTestarClick() {
    std::string host;
    std::string database = edtDatabase;
    if (edtDatabase.find(':') != std::string::npos) {
        host = ExtraiParte(edtDatabase, ":", 1);
        database = ExtraiParte(edtDatabase, ":", 2);
    }
    const std::string banco = cbxBancoText().substr(0, 1);
    if (tester_.ConectaBanco(banco, host, database, edtUsuario, edtSenha))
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
