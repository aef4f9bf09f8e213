#include "platform/windows/service/WindowsAdapters.h"

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "platform/windows/db/OdbcDatabase.h"
#include "platform/windows/dialog/WindowsConfigDialog.h"
#include "platform/windows/http/WindowsEndpointProbe.h"
#include "platform/windows/registry/SettingsKeyAccess.h"
#include "platform/windows/registry/WindowsRegistry.h"
#include "platform/windows/service/ScmService.h"
#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/LogFolderAccess.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "recall/ConsultaRecallBOU.h"
#include "service/ProcessBindings.h"
#include "service/USvcWSTavro.h"

namespace svcw::windows {

namespace {

// Where an administrator finds the settings key on 64-bit Windows (the program uses the
// registry's 32-bit view).
constexpr const char* kSettingsKeyShown = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\ZRM\\WSTavro";

std::unique_ptr<EventLog> eventLogFor(RunMode mode) {
    if (mode == RunMode::Console) return std::make_unique<StderrEventLog>();
    return std::make_unique<WindowsEventLog>();
}

// Where a log file refused as unsafe is reported: the event log of the modes that run the
// service.
std::function<void(const std::string&)> refusedLogFor(RunMode mode, EventLog& events) {
    if (mode != RunMode::Console && mode != RunMode::Service) return {};
    return [&events](const std::string& text) { events.error(kServiceName, text); };
}

// Service mode: the dispatcher thread connects to the SCM while the main thread runs the cycles.
class ScmLink final : public ServiceManagerLink {
  public:
    ScmLink(EventLog& events, std::string source)
        : process_(events, std::move(source), watchdogFromServiceKey()) {}
    StatusReporter& status() override { return process_.status(); }
    RequestSource& requests() override { return process_.requests(); }
    ServiceThreadLauncher& launcher() override { return process_; }

  private:
    ScmServiceProcess process_;
};

// The log folder the settings name and the folder of the start-failure line, made with an
// access list of SYSTEM and Administrators where they are missing (a folder a user made first
// keeps the user's list; /CHECK warns about it). Best effort: /CHECK names a missing folder.
void createLogFolders(TRegStorage& MRegistro) {
    RegistrySettings settings(MRegistro);
    ServiceSettings c;
    readServiceSettings(settings, c);
    std::string folder = c.DirLog.substr(0, c.DirLog.size() - std::string(kLogFileName).size());
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    createLogFolder(kStartFailureFolder);
    createLogFolder(folder);
}

}  // namespace

UsageFacts windowsUsageFacts() {
    UsageFacts f;
    f.program = "SvcWSTavro.exe";
    f.installText = "register the service SrvTavro, show the configuration dialog";
    f.uninstallText = "remove the service's registration; the settings stay";
    f.consoleText = "run the service in the foreground, until Ctrl-C";
    f.serviceText = "service mode, for the service control manager only";
    f.hasCheck = true;
    f.settings = std::string(kSettingsKeyShown) + " (the registry's 32-bit view)";
    f.logDefault = "C:\\Temp\\";
    f.events =
        "Event Viewer, Windows Logs, Application, sources SrvTavro and " + executableFileName();
    f.readNext = "See INSTALL.txt, the install guide that comes with the program.";
    return f;
}

WindowsAdapters::WindowsAdapters(RunMode mode)
    : events_(eventLogFor(mode)), platform_(refusedLogFor(mode, *events_)) {
    database_ = makeOdbcDatabase();
    registry_ = makeWindowsRegistryPorts();
}

std::string WindowsAdapters::executableName() {
    return executableFileName();
}

int WindowsAdapters::install(bool silent, TRegStorage& MRegDesc, TRegStorage& MRegistro,
                             const std::function<void(ConfigStorage& serviceKey)>& showSettings) {
    ConfigStorageRef<TRegStorage> serviceKey(MRegDesc);
    return runScmCommand(true, silent, serviceKey, [&](ConfigStorage& key) {
        // Before the dialog saves the password into it.
        restrictSettingsKey();
        showSettings(key);
        createLogFolders(MRegistro);
    });
}

int WindowsAdapters::uninstall(bool silent, TRegStorage& MRegDesc) {
    ConfigStorageRef<TRegStorage> serviceKey(MRegDesc);
    return runScmCommand(false, silent, serviceKey, [](ConfigStorage&) {});
}

ConfigViewFactory WindowsAdapters::configViews() {
    return &makeWindowsConfigView;
}

std::string WindowsAdapters::settingsSource(const TRegStorage& MRegistro) {
    return std::string(kSettingsKeyShown) +
           (MRegistro.keyExists() ? "" : " (no such key: defaults)");
}

std::unique_ptr<EndpointProbe> WindowsAdapters::endpointProbe() {
    return std::make_unique<WindowsEndpointProbe>();
}

std::function<std::optional<std::string>(const std::string& folder)>
WindowsAdapters::logFolderWriters() {
    return [](const std::string& folder) { return otherWritersOfFolder(folder); };
}

std::unique_ptr<RequestSource> WindowsAdapters::consoleRequests() {
    return std::make_unique<ConsoleCtrlRequestSource>();
}

std::unique_ptr<ServiceManagerLink> WindowsAdapters::serviceManagerLink() {
    return std::make_unique<ScmLink>(*events_, executableFileName());
}

}  // namespace svcw::windows
