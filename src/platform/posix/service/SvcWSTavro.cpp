// The process entry on Linux: answers help and the version, blocks the control signals, builds
// the Linux adapters and runs the mode the command line asks for (the service under systemd,
// the foreground run, the preflight check, install or uninstall).

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "platform/posix/registry/PosixRegistry.h"
#include "platform/posix/service/PosixAdapters.h"
#include "platform/posix/service/PosixService.h"
#include "service/CommandLine.h"
#include "service/ProgramEntry.h"
#include "service/Usage.h"

int main(int argc, char** argv) {
    using namespace svcw;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CommandLine cl = parseCommandLine(args);
    // Answered before anything is set up: asking touches no settings, database or log.
    if (cl.mode() == RunMode::Help) {
        std::fputs(usageText(posix::configDir().string()).c_str(), stdout);
        return 0;
    }
    if (cl.mode() == RunMode::Version) {
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }
    // Before any thread exists, so that only the service thread takes the control signals.
    if (cl.mode() == RunMode::Service || cl.mode() == RunMode::Console) {
        posix::blockControlSignals();
    }
    try {
        posix::PosixAdapters adapters;
        return runProgram(cl, adapters);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", posix::programName().c_str(), e.what());
        return 1;
    }
}
