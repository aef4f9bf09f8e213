// The process entry of SvcWSTavro.exe: the service under the service control manager (no
// switch), install and uninstall, and the foreground run (CONSOLE) as on Linux.

#include <cstdio>
#include <exception>
#include <string>

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "platform/curl/CurlHttp.h"
#include "platform/windows/db/OdbcDatabase.h"
#include "platform/windows/dialog/WindowsConfigDialog.h"
#include "platform/windows/registry/WindowsRegistry.h"
#include "platform/windows/service/ScmService.h"
#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/CommandLineArguments.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "recall/ConsultaRecallBOU.h"
#include "service/CommandLine.h"
#include "service/ConsoleRun.h"
#include "service/ProcessBindings.h"
#include "service/ProcessDataModule.h"
#include "service/ServiceInstall.h"
#include "service/ServiceRun.h"
#include "service/Usage.h"

namespace svcw::windows {
namespace {

// The Windows adapters behind the core's ports, for every mode that runs the service object.
void installAdapters() {
    installWindowsPlatform();
    installWindowsRegistry();
    curl::installCurlHttp();
    installOdbcDatabase();
    installWindowsConfigDialog();
    RegisterConsultaRecallBO();
}

int runConsole() {
    installAdapters();

    TRegStorage MRegistro = makeMRegistro();
    ProcessDataModule dm;

    EchoLogToStandardOutput();
    ConsoleStatusReporter status;
    StderrEventLog events;
    ConsoleCtrlRequestSource requests;
    return RunService(MRegistro, *dm, status, events, requests, ExecutableName());
}

// Service mode: the dispatcher thread connects to the SCM while this (main) thread runs the
// cycles. Started by anything but the SCM, the dispatcher fails (1063): one error event under the
// executable's name, and nothing else is touched.
int runUnderScm() {
    installAdapters();

    TRegStorage MRegistro = makeMRegistro();
    ProcessDataModule dm;

    WindowsEventLog events;
    const std::string source = ExecutableName();
    ScmServiceProcess process(events, source);
    return RunService(MRegistro, *dm, process.Status(), events, process.Requests(), process,
                      source);
}

int runInstallCommand(const CommandLine& cl) {
    installAdapters();

    TRegStorage MRegistro = makeMRegistro();
    TRegStorage MRegDesc = makeMRegDesc();
    ProcessDataModule dm;

    ConfigStorageRef<TRegStorage> serviceKey(MRegDesc);
    return RunScmCommand(cl.Mode() == RunMode::Install, cl.silent, serviceKey,
                         [&](ConfigStorage& key) { RunAfterInstall(key, MRegistro, *dm); });
}

}  // namespace
}  // namespace svcw::windows

int main() {
    using namespace svcw;
    const CommandLine cl = ParseCommandLine(windows::CommandLineArguments());
    try {
        switch (cl.Mode()) {
            case RunMode::Help:
                std::fputs(UsageText("HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro").c_str(), stdout);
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
                std::fprintf(stderr, "%s: /CHECK is not available in the Windows build\n",
                             windows::ExecutableName().c_str());
                return 1;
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
