// The process entry of SvcWSTavro.exe: answers help and the version, builds the Windows
// adapters and runs the mode the command line asks for (the service under the service control
// manager without a switch, install and uninstall, the preflight check and the foreground run);
// an error that escapes is shown as an application error.

#include <cstdio>
#include <exception>

#include "platform/windows/service/ScmService.h"
#include "platform/windows/service/WindowsAdapters.h"
#include "platform/windows/system/CommandLineArguments.h"
#include "service/CommandLine.h"
#include "service/ProgramEntry.h"
#include "service/ServiceInstall.h"
#include "service/Usage.h"

int main() {
    using namespace svcw;
    const CommandLine cl = parseCommandLine(windows::commandLineArguments());
    try {
        // Answered before anything is set up: asking touches no settings, database or log.
        if (cl.mode() == RunMode::Help) {
            std::fputs(usageText(windows::windowsUsageFacts()).c_str(), stdout);
            return 0;
        }
        if (cl.mode() == RunMode::Version) {
            std::fputs(versionText().c_str(), stdout);
            return 0;
        }
        windows::WindowsAdapters adapters(cl.mode());
        return runProgram(cl, adapters);
    } catch (const ESystemError& e) {
        // The service control manager could not be opened (no administrator rights, mostly).
        windows::showApplicationError("ESystemError", e.what());
        return 1;
    } catch (const std::exception& e) {
        windows::showApplicationError("Exception", e.what());
        return 1;
    }
}
