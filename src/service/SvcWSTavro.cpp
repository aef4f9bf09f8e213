// The process entry: chooses the mode from the command line and runs the service under systemd,
// in the foreground (CONSOLE), or installs or removes it.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "data/udmSvTavro.h"
#include "platform/posix/db/SociDatabase.h"
#include "platform/posix/dialog/ConfigDialogFactory.h"
#include "platform/posix/http/CurlEndpointProbe.h"
#include "platform/posix/http/CurlHttp.h"
#include "platform/posix/registry/PosixRegistry.h"
#include "platform/posix/service/PosixService.h"
#include "platform/posix/system/PosixPlatform.h"
#include "recall/ConsultaRecallBOU.h"
#include "service/CommandLine.h"
#include "service/CycleWatchdog.h"
#include "service/Preflight.h"
#include "service/ProcessBindings.h"
#include "service/ServiceHost.h"
#include "service/ServiceInstall.h"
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

// The install hook: the description, then the configuration dialog (or the stored values saved
// unchanged when no dialog can be shown).
void ServiceAfterInstall(TRegStorage& MRegDesc, TRegStorage& MRegistro, TdmSvTavro& dm) {
    ConfigStorageRef<TRegStorage> desc(MRegDesc);
    ConfigStorageRef<TRegStorage> reg(MRegistro);
    ConnectionTester tester;
    tester.ConectaBanco = [&dm](const std::string& b, const std::string& h, const std::string& d,
                                const std::string& u,
                                const std::string& s) { return dm.ConectaBanco(b, h, d, u, s); };
    tester.sPbErroMsg = [&dm] { return dm.sPbErroMsg; };
    svcw::ServiceAfterInstall(desc, reg, tester);
}

// Runs the service: the service thread takes the start and the control requests, this (main)
// thread runs the cycles until the service thread has ended.
int runService(TRegStorage& MRegistro, TdmSvTavro& dm, StatusReporter& status, EventLog& events,
               bool underSystemd) {
    RegistrySettings settings(MRegistro);
    DataModuleBinding binding(dm);
    SteadyMonotonicClock clock;
    TTimer tmrVerifica(clock);
    TSrvTavro service(settings, binding, tmrVerifica);
    service.OnSettingsRead = [&dm](SettingsReader& s) { AplicaConfiguracaoWeb(s, dm); };
    SrvTavro = &service;
    posix::SignalRequestSource requests(underSystemd);
    ServiceHost host(service, status, events, requests);

    // The service manager's watchdog is fed from this (the cycle) thread only.
    CycleWatchdog watchdog(status, clock);
    if (watchdog.Enabled()) {
        tmrVerifica.SetHeartbeat(watchdog.WakePeriod(), [&] { watchdog.Beat(); });
        dm.OnCycleProgress = [&] { watchdog.Beat(); };
    }

    std::thread serviceThread([&] {
        host.RunServiceThread();
        tmrVerifica.Quit();
    });
    const std::string source = executableName();
    tmrVerifica.Run([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            events.Error(source, e.what());
        } catch (...) {
            events.Error(source, "unknown error");
        }
    });
    serviceThread.join();
    dm.OnCycleProgress = nullptr;
    SrvTavro = nullptr;
    return 0;
}

int run(const CommandLine& cl) {
    posix::installPosixPlatform();
    posix::installPosixRegistry();
    posix::installCurlHttp();
    posix::installSociDatabase();
    posix::installPosixConfigDialog();
    RegisterConsultaRecallBO();

    TRegStorage MRegistro = makeMRegistro();
    TRegStorage MRegDesc = makeMRegDesc();
    TdmSvTavro dm;
    dmSvTavro = &dm;
    struct Reset {
        ~Reset() { dmSvTavro = nullptr; }
    } reset;

    posix::SyslogEventLog events;
    switch (cl.Mode()) {
        case RunMode::Install: {
            posix::SystemdServiceManager manager(
                posix::unitDir(), MRegDesc, posix::ExecutablePath(), posix::configDir().string());
            auto outcome = InstallService(
                manager, [&] { ServiceAfterInstall(MRegDesc, MRegistro, dm); }, cl.silent);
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
            posix::CurlEndpointProbe probe;
            const std::filesystem::path file = posix::configDir() / "registry.reg";
            std::error_code ec;
            const std::string source =
                file.string() +
                (std::filesystem::exists(file, ec) ? "" : " (no such file: defaults)");
            PreflightContext context{settings, dm, probe, source};
            const int status = RunPreflight(context, std::cout);
            std::cout.flush();
            return status;
        }
        case RunMode::Console: {
            posix::EchoLogToStandardOutput();
            posix::ConsoleStatusReporter status;
            return runService(MRegistro, dm, status, events, false);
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
    return runService(MRegistro, dm, status, events, true);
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
