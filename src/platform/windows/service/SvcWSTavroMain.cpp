// The process entry of SvcWSTavro.exe: the service under the service control manager (no
// switch), install and uninstall, the preflight check (CHECK) and the foreground run (CONSOLE)
// as on Linux.

#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <utility>

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "data/udmSvTavro.h"
#include "platform/curl/CurlHttp.h"
#include "platform/windows/db/OdbcDatabase.h"
#include "platform/windows/dialog/WindowsConfigDialog.h"
#include "platform/windows/http/SchannelEndpointProbe.h"
#include "platform/windows/registry/SettingsKeyAccess.h"
#include "platform/windows/registry/WindowsRegistry.h"
#include "platform/windows/service/ScmService.h"
#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/CommandLineArguments.h"
#include "platform/windows/system/LogFolderAccess.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "recall/ConsultaRecallBOU.h"
#include "service/CommandLine.h"
#include "service/ConsoleRun.h"
#include "service/Preflight.h"
#include "service/ProcessBindings.h"
#include "service/ServiceInstall.h"
#include "service/ServiceRun.h"
#include "service/USvcWSTavro.h"
#include "service/Usage.h"

namespace svcw::windows {
namespace {

// The Windows adapters behind the core's ports, for every mode that runs the service object:
// the platform's own (clock, locale, log files) and the activity log over them, owned here; the
// others installed. A log file refused as unsafe is handed to refusedLog.
struct Adapters {
    explicit Adapters(std::function<void(const std::string&)> refusedLog = {})
        : platform(std::move(refusedLog)) {
        curl::installCurlHttp();
        installOdbcDatabase();
        RegisterConsultaRecallBO();
    }
    WindowsPlatform platform;
    ActivityLog log{platform.clock, platform.locale, platform.logFiles};
};

// Reports a log file refused as unsafe to events.
std::function<void(const std::string&)> refusalsTo(EventLog& events) {
    return [&events](const std::string& text) { events.Error(kServiceName, text); };
}

// Where an administrator finds the settings key on 64-bit Windows (the program uses the
// registry's 32-bit view).
constexpr const char* kSettingsKeyShown = "HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\ZRM\\WSTavro";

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
    f.events = "Event Viewer, Windows Logs, Application, sources SrvTavro and " + ExecutableName();
    f.readNext = "See INSTALL.txt, the install guide that comes with the program.";
    return f;
}

// The preflight: the settings as the service reads them, the database through the ODBC driver
// map, the log folder and the endpoint over Schannel. Writes nothing.
int runCheck() {
    Adapters adapters;

    const RegistryPorts registry = makeWindowsRegistryPorts();
    TRegStorage MRegistro = makeMRegistro(registry);
    TdmSvTavro dm(adapters.log);

    RegistrySettings settings(MRegistro);
    SchannelEndpointProbe probe;
    const std::string source =
        std::string(kSettingsKeyShown) + (MRegistro.KeyExists() ? "" : " (no such key: defaults)");
    PreflightContext context{settings, dm, probe, source};
    context.registry = &registry;
    context.logFolderWriters = [](const std::string& folder) {
        return OtherWritersOfFolder(folder);
    };
    const int status = RunPreflight(context, std::cout);
    std::cout.flush();
    return status;
}

int runConsole() {
    StderrEventLog events;
    Adapters adapters(refusalsTo(events));

    const RegistryPorts registry = makeWindowsRegistryPorts();
    TRegStorage MRegistro = makeMRegistro(registry);
    TdmSvTavro dm(adapters.log);

    StandardOutputLogEcho echo(adapters.log);
    ConsoleStatusReporter status;
    ConsoleCtrlRequestSource requests;
    return RunService(MRegistro, dm, status, events, requests, ExecutableName());
}

// Service mode: the dispatcher thread connects to the SCM while this (main) thread runs the
// cycles. Started by anything but the SCM, the dispatcher fails (1063): one error event under the
// executable's name, and nothing else is touched.
int runUnderScm() {
    WindowsEventLog events;
    Adapters adapters(refusalsTo(events));

    const RegistryPorts registry = makeWindowsRegistryPorts();
    TRegStorage MRegistro = makeMRegistro(registry);
    TdmSvTavro dm(adapters.log);

    const std::string source = ExecutableName();
    ScmServiceProcess process(events, source, WatchdogFromServiceKey());
    return RunService(MRegistro, dm, process.Status(), events, process.Requests(), process, source);
}

// The log folder the settings name and the folder of the start-failure line, made with an
// access list of SYSTEM and Administrators where they are missing (a folder a user made first
// keeps the user's list; /CHECK warns about it). Best effort: /CHECK names a missing folder.
void createLogFolders(TRegStorage& MRegistro) {
    RegistrySettings settings(MRegistro);
    ServiceSettings c;
    readServiceSettings(settings, c);
    std::string folder = c.DirLog.substr(0, c.DirLog.size() - std::string(kLogFileName).size());
    while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
    CreateLogFolder(kStartFailureFolder);
    CreateLogFolder(folder);
}

int runInstallCommand(const CommandLine& cl) {
    Adapters adapters;

    const RegistryPorts registry = makeWindowsRegistryPorts();
    TRegStorage MRegistro = makeMRegistro(registry);
    TRegStorage MRegDesc = makeMRegDesc(registry);
    TdmSvTavro dm(adapters.log);

    ConfigStorageRef<TRegStorage> serviceKey(MRegDesc);
    return RunScmCommand(cl.Mode() == RunMode::Install, cl.silent, serviceKey,
                         [&](ConfigStorage& key) {
                             // Before the dialog saves the password into it.
                             RestrictSettingsKey();
                             RunAfterInstall(key, MRegistro, dm, &makeWindowsConfigView);
                             createLogFolders(MRegistro);
                         });
}

}  // namespace
}  // namespace svcw::windows

int main() {
    using namespace svcw;
    const CommandLine cl = ParseCommandLine(windows::CommandLineArguments());
    try {
        switch (cl.Mode()) {
            case RunMode::Help:
                std::fputs(UsageText(windows::windowsUsageFacts()).c_str(), stdout);
                return 0;
            case RunMode::Version:
                std::fputs(VersionText().c_str(), stdout);
                return 0;
            case RunMode::Console:
                return windows::runConsole();
            case RunMode::Install:
            case RunMode::Uninstall:
                return windows::runInstallCommand(cl);
            case RunMode::Service:
                return windows::runUnderScm();
            case RunMode::Check:
                return windows::runCheck();
        }
    } catch (const ESystemError& e) {
        // The service control manager could not be opened (no administrator rights, mostly).
        windows::ShowApplicationError("ESystemError", e.what());
        return 1;
    } catch (const std::exception& e) {
        windows::ShowApplicationError("Exception", e.what());
        return 1;
    }
    return 0;
}
