#include "service/ServiceRun.h"

#include <exception>

#include "config/UConfig.h"
#include "recall/HttpPort.h"
#include "service/CycleWatchdog.h"
#include "service/HealthReporting.h"
#include "service/ProcessBindings.h"
#include "service/ServiceHost.h"
#include "service/SettingsValues.h"
#include "service/USvcWSTavro.h"

namespace svcw {

namespace {

// The health reporting of the start under way: made when the start has read the settings,
// before the first cycle.
class HealthOfTheStart final : public CycleObserver {
  public:
    std::unique_ptr<HealthReporting> reporting;
    void cycleEnded(const CycleReport& report) override {
        if (reporting) reporting->cycleEnded(report);
    }
};

}  // namespace

void ImmediateServiceThread::start(std::function<void()> serviceThread,
                                   std::function<void()> ended) {
    thread_ = std::thread([serviceThread = std::move(serviceThread), ended = std::move(ended)] {
        serviceThread();
        ended();
    });
}

void ImmediateServiceThread::join() {
    thread_.join();
}

void RunAfterInstall(ConfigStorage& desc, TRegStorage& MRegistro, TdmSvTavro& dm,
                     const ConfigViewFactory& makeView) {
    ConfigStorageRef<TRegStorage> reg(MRegistro);
    ConnectionTester tester;
    tester.ConectaBanco = [&dm](const std::string& b, const std::string& h, const std::string& d,
                                const std::string& u,
                                const std::string& s) { return dm.ConectaBanco(b, h, d, u, s); };
    tester.sPbErroMsg = [&dm] { return dm.sPbErroMsg; };
    ServiceAfterInstall(desc, reg, makeView, tester);
}

int RunService(TRegStorage& MRegistro, TdmSvTavro& dm, StatusReporter& status, EventLog& events,
               RequestSource& requests, FolderWriter& files, const std::string& source) {
    ImmediateServiceThread launcher;
    return RunService(MRegistro, dm, status, events, requests, launcher, files, source);
}

int RunService(TRegStorage& MRegistro, TdmSvTavro& dm, StatusReporter& status, EventLog& events,
               RequestSource& requests, ServiceThreadLauncher& launcher, FolderWriter& files,
               const std::string& source) {
    RegistrySettings settings(MRegistro);
    HealthOfTheStart health;
    DataModuleBinding binding(dm, health);
    SteadyMonotonicClock clock;
    SystemWallClock wall;
    TTimer tmrVerifica(clock);
    TSrvTavro service(settings, binding, dm.activityLog(), tmrVerifica);
    service.OnSettingsRead = [&](SettingsReader& s) {
        dm.useSettings(readRecallSettings(s), readDatabaseWaits(s));
        if (auto problem = maxInFlightProblem(s)) dm.GravaMensagemLog(*problem);
        std::string complaint;
        const HealthSettings healthSettings = readHealthSettings(s, complaint);
        if (!complaint.empty()) dm.GravaMensagemLog(complaint);
        health.reporting = std::make_unique<HealthReporting>(healthSettings, clock, wall, status,
                                                             events, kServiceName, binding, files);
    };
    ServiceHost host(service, status, events, requests);

    // The service manager's watchdog is fed from this (the cycle) thread only.
    CycleWatchdog watchdog(status, clock);
    if (watchdog.Enabled()) {
        tmrVerifica.SetHeartbeat(watchdog.WakePeriod(), [&] { watchdog.Beat(); });
        dm.OnCycleProgress = [&] { watchdog.Beat(); };
    }

    launcher.start([&] { host.RunServiceThread(); }, [&] { tmrVerifica.Quit(); });
    tmrVerifica.Run([&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            events.error(source, e.what());
        } catch (...) {
            events.error(source, "unknown error");
        }
    });
    launcher.join();
    dm.OnCycleProgress = nullptr;
    // The kept-alive web-service connections end with the service, not with the process.
    dm.http().closeIdle();
    return 0;
}

}  // namespace svcw
