// The process entry of SvcWSTavro.exe: the foreground run (CONSOLE) as on Linux. The service
// control manager's host, install and uninstall come with the Windows service; until then those
// modes say that they are not available in this build.

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "config/RegStorage.h"
#include "data/udmSvTavro.h"
#include "platform/windows/db/OdbcDatabase.h"
#include "platform/windows/registry/WindowsRegistry.h"
#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/WideText.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "recall/ConsultaRecallBOU.h"
#include "service/CommandLine.h"
#include "service/ConsoleRun.h"
#include "service/ServiceRun.h"
#include "service/Usage.h"

namespace svcw::windows {
namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> arguments() {
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; argv != nullptr && i < count; ++i) args.push_back(toUtf8(argv[i]));
    if (argv != nullptr) ::LocalFree(argv);
    return args;
}

int runConsole() {
    installWindowsPlatform();
    installWindowsRegistry();
    installOdbcDatabase();
    RegisterConsultaRecallBO();

    TRegStorage MRegistro = makeMRegistro();
    TdmSvTavro dm;
    dmSvTavro = &dm;
    struct Reset {
        ~Reset() { dmSvTavro = nullptr; }
    } reset;

    EchoLogToStandardOutput();
    ConsoleStatusReporter status;
    StderrEventLog events;
    ConsoleCtrlRequestSource requests;
    return RunService(MRegistro, dm, status, events, requests, ExecutableName());
}

}  // namespace
}  // namespace svcw::windows

int main() {
    using namespace svcw;
    const CommandLine cl = ParseCommandLine(windows::arguments());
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
            default:
                std::fprintf(stderr,
                             "%s: the Windows service (install, uninstall, service mode, check) "
                             "is not available in this build; run it in the foreground with "
                             "/CONSOLE\n",
                             windows::ExecutableName().c_str());
                return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", windows::ExecutableName().c_str(), e.what());
        return 1;
    }
}
