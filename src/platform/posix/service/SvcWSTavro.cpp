// The process entry: chooses the mode from the command line and runs the service under systemd,
// in the foreground (CONSOLE), or installs or removes it.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "config/RegStorage.h"
#include "data/udmSvTavro.h"
#include "platform/curl/CurlHttp.h"
#include "platform/posix/db/SociDatabase.h"
#include "platform/posix/dialog/ConfigDialogFactory.h"
#include "platform/posix/http/PosixEndpointProbe.h"
#include "platform/posix/registry/PosixRegistry.h"
#include "platform/posix/service/PosixService.h"
#include "platform/posix/system/PosixPlatform.h"
#include "recall/ConsultaRecallBOU.h"
#include "service/CommandLine.h"
#include "service/ConsoleRun.h"
#include "service/Preflight.h"
#include "service/ProcessBindings.h"
#include "service/ServiceInstall.h"
#include "service/ServiceRun.h"
#include "service/USvcWSTavro.h"
#include "service/Usage.h"

namespace svcw {
namespace {

std::string executableName() {
    std::string name = posix::ExecutableName();
    return name.empty() ? "SvcWSTavro" : name;
}

void print(const CommandOutcome& outcome) {
    std::fputs(outcome.out.c_str(), stdout);
    std::fputs(outcome.err.c_str(), stderr);
}

int run(const CommandLine& cl) {
    posix::PosixPlatform platform;
    ActivityLog log(platform.clock, platform.locale, platform.logFiles);
    curl::installCurlHttp();
    posix::installSociDatabase();
    RegisterConsultaRecallBO();

    const RegistryPorts registry = posix::makePosixRegistryPorts(posix::configDir());
    TRegStorage MRegistro = makeMRegistro(registry);
    TRegStorage MRegDesc = makeMRegDesc(registry);
    TdmSvTavro dm(log);

    posix::SyslogEventLog events;
    switch (cl.Mode()) {
        case RunMode::Install: {
            posix::SystemdServiceManager manager(
                posix::unitDir(), MRegDesc, posix::ExecutablePath(), posix::configDir().string());
            auto outcome = InstallService(
                manager,
                [&] { RunAfterInstall(MRegDesc, MRegistro, dm, &posix::makePosixConfigView); },
                cl.silent);
            print(outcome);
            return outcome.exitStatus;
        }
        case RunMode::Uninstall: {
            posix::SystemdServiceManager manager(
                posix::unitDir(), MRegDesc, posix::ExecutablePath(), posix::configDir().string());
            auto outcome = UninstallService(manager, cl.silent);
            print(outcome);
            return outcome.exitStatus;
        }
        case RunMode::Check: {
            RegistrySettings settings(MRegistro);
            posix::PosixEndpointProbe probe;
            const std::filesystem::path file = posix::configDir() / "registry.reg";
            std::error_code ec;
            const std::string source =
                file.string() +
                (std::filesystem::exists(file, ec) ? "" : " (no such file: defaults)");
            PreflightContext context{settings, dm, probe, source};
            context.registry = &registry;
            const int status = RunPreflight(context, std::cout);
            std::cout.flush();
            return status;
        }
        case RunMode::Console: {
            StandardOutputLogEcho echo(log);
            ConsoleStatusReporter status;
            posix::SignalRequestSource requests(false);
            return RunService(MRegistro, dm, status, events, requests, executableName());
        }
        case RunMode::Service:
            break;
        case RunMode::Help:
        case RunMode::Version:
            return 0;  // answered in main, before anything is set up
    }
    if (!posix::StartedBySystemd()) {
        // Not started by the service manager: say so where an administrator looks, touch
        // nothing else.
        events.Error(executableName(), SystemErrorMessage(kErrorFailedServiceControllerConnect));
        return 0;
    }
    posix::SdNotifyStatusReporter status;
    posix::SignalRequestSource requests(true);
    return RunService(MRegistro, dm, status, events, requests, executableName());
}

}  // namespace
}  // namespace svcw

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    svcw::CommandLine cl = svcw::ParseCommandLine(args);
    // Answered before anything is set up: asking touches no settings, database or log.
    if (cl.Mode() == svcw::RunMode::Help) {
        std::fputs(svcw::UsageText(svcw::posix::configDir().string()).c_str(), stdout);
        return 0;
    }
    if (cl.Mode() == svcw::RunMode::Version) {
        std::fputs(svcw::VersionText().c_str(), stdout);
        return 0;
    }
    // Before any thread exists, so that only the service thread takes the control signals.
    if (cl.Mode() == svcw::RunMode::Service || cl.Mode() == svcw::RunMode::Console) {
        svcw::posix::BlockControlSignals();
    }
    try {
        return svcw::run(cl);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", svcw::executableName().c_str(), e.what());
        return 1;
    }
}
