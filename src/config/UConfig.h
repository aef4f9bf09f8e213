#pragma once

// The configuration dialog shown at installation (TfrmConfig) and the install hook that fills it
// from the stored settings, shows it and saves what it holds when it closes.
//
// The dialog's logic lives here, apart from any widgets: a ConfigView shows the fields (an FLTK
// window, a terminal form, or nothing at all; see platform/posix/dialog/ConfigDialogFactory.h)
// and calls back into TfrmConfig when the user asks for the connection test.
//
// Entry point for the service's install hook (the process entry hands in its platform's view
// factory):
//
//     svcw::ConfigStorageRef desc(MRegDesc), reg(MRegistro);   // the two TRegStorage objects
//     svcw::ServiceAfterInstall(desc, reg, &svcw::posix::makePosixConfigView, tester);
//
// It throws whatever a write of the settings throws; the caller undoes the registration.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "util/PathConventions.h"
#include "util/SettingsCatalogue.h"

namespace svcw {

// What the dialog needs of a settings storage object (MRegDesc, MRegistro). Reads never fail
// (they give the default); writes throw with the storage's own message.
class ConfigStorage {
  public:
    virtual ~ConfigStorage() = default;
    virtual std::string ReadString(const std::string& name, const std::string& defaultValue) = 0;
    virtual void WriteString(const std::string& name, const std::string& value) = 0;
    virtual bool ReadBoolean(const std::string& name, bool defaultValue) = 0;
    virtual void WriteBoolean(const std::string& name, bool value) = 0;
};

// Adapts any object with the four storage operations (the settings store's classes) to
// ConfigStorage without the dialog depending on their type.
template <class Storage>
class ConfigStorageRef final : public ConfigStorage {
  public:
    explicit ConfigStorageRef(Storage& s) : s_(s) {}
    std::string ReadString(const std::string& name, const std::string& defaultValue) override {
        return s_.ReadString(name, defaultValue);
    }
    void WriteString(const std::string& name, const std::string& value) override {
        s_.WriteString(name, value);
    }
    bool ReadBoolean(const std::string& name, bool defaultValue) override {
        return s_.ReadBoolean(name, defaultValue);
    }
    void WriteBoolean(const std::string& name, bool value) override {
        s_.WriteBoolean(name, value);
    }

  private:
    Storage& s_;
};

// The database connection test: ConectaBanco of the data module (kind letter, host, database,
// user, password) and the error text it leaves behind when it gives false.
struct ConnectionTester {
    std::function<bool(const std::string& pBanco, const std::string& pHost,
                       const std::string& pDataBase, const std::string& pUsuario,
                       const std::string& pSenha)>
        ConectaBanco;
    std::function<std::string()> sPbErroMsg;
};

// The kinds of database in the order of the dialog's list; item 0 is the default.
inline constexpr const auto& kBancoItems = setting::kBancoKinds;

// The log folder proposed when none is stored, and the separator the saved folder ends with.
inline constexpr std::string_view kDefaultDirLog = setting::kDirLog.defaultValue;
inline constexpr std::string_view kDirLogSeparator = kPathSeparator;

inline constexpr std::string_view kDescription =
    "Executa chamadas a WebServices Tavro para integração ao DMS.";
inline constexpr std::string_view kConnectionOkMessage = "Conexão Ok!";
inline constexpr std::string_view kConnectionErrorMessage = "Erro ao Conectar";

class TfrmConfig;

// The widgets of the dialog. ShowModal copies the form's values into its controls, runs until
// the user closes it (whichever way) and copies the controls' values back. While it runs, a
// press of the test button copies the controls into the form and calls form.btnTestarClick().
class ConfigView {
  public:
    virtual ~ConfigView() = default;
    virtual void ShowModal(TfrmConfig& form) = 0;
    // A modal message with one OK button; returns once it is dismissed.
    virtual void ShowMessage(const std::string& text) = 0;
};

// Port: makes the view this process can show (window, terminal form or none). Each platform's
// process entry hands its own to the install hook (svcw::posix::makePosixConfigView).
using ConfigViewFactory = std::function<std::unique_ptr<ConfigView>()>;

// The values of the dialog's controls, with the texts it is designed with (the stored settings
// always replace them before it is shown).
struct ConfigFields {
    int cbxBancoItemIndex = 0;  // index into kBancoItems
    std::string edtDatabase = std::string(setting::kDatabase.defaultValue);
    std::string edtUsuario = std::string(setting::kUsuario.defaultValue);
    std::string edtSenha;
    std::string edtDirLog = std::string(kDefaultDirLog);
    bool ckbLogAtivo = false;
};

// The dialog's values and behaviour, independent of how it is drawn.
class TfrmConfig : public ConfigFields {
  public:
    TfrmConfig(ConfigView& view, const ConnectionTester& tester) : view_(view), tester_(tester) {}

    // The text of the selected list item ("ORACLE" for an index out of range).
    std::string cbxBancoText() const;
    // Selects the item whose text equals text exactly (letter case included); item 0 otherwise.
    void selectBanco(const std::string& text);

    // Fills the controls from the stored settings, with the dialog's defaults.
    void loadSettings(ConfigStorage& MRegistro);
    // Saves the controls as the settings, in a fixed order; a failing write throws and stops.
    void saveSettings(ConfigStorage& MRegistro) const;

    // Connection test on the values as they stand; shows the outcome and saves nothing.
    void btnTestarClick();

    void ShowModal() { view_.ShowModal(*this); }

  private:
    ConfigView& view_;
    const ConnectionTester& tester_;
};

// The text shown after a failed connection test.
std::string connectionErrorText(const std::string& sPbErroMsg);

// The after-install step: writes the service's description on MRegDesc, fills the dialog from
// MRegistro, shows it and saves its values on MRegistro once it is closed. Any write that fails
// throws; nothing after it runs (a failing description means the dialog is never shown).
void ServiceAfterInstall(ConfigStorage& MRegDesc, ConfigStorage& MRegistro, ConfigView& view,
                         const ConnectionTester& tester);
// The same with a view that makeView makes, only once the description is written.
void ServiceAfterInstall(ConfigStorage& MRegDesc, ConfigStorage& MRegistro,
                         const ConfigViewFactory& makeView, const ConnectionTester& tester);

}  // namespace svcw
