#include "service/ServiceRun.h"

#include <exception>

#include "config/UConfig.h"
#include "recall/HttpPort.h"
#include "service/CycleWatchdog.h"
#include "service/ProcessBindings.h"
#include "service/ServiceHost.h"
#include "service/USvcWSTavro.h"

namespace svcw {

namespace {

class NoCycleObserver final : public CycleObserver {
  public:
    void cycleEnded(const CycleReport&) override {}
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
    tester.sPbErroMsg = [&dm] { return dm.errorMessage(); };
    ServiceAfterInstall(desc, reg, makeView, tester);
}

int RunService(TRegStorage& MRegistro, DataModuleAdapters adapters, StatusReporter& status,
               EventLog& events, RequestSource& requests, const std::string& source) {
    ImmediateServiceThread launcher;
    return RunService(MRegistro, adapters, status, events, requests, launcher, source);
}

int RunService(TRegStorage& MRegistro, DataModuleAdapters adapters, StatusReporter& status,
               EventLog& events, RequestSource& requests, ServiceThreadLauncher& launcher,
               const std::string& source) {
    RegistrySettings settings(MRegistro);
    NoCycleObserver cycles;
    SteadyMonotonicClock clock;
    TTimer tmrVerifica(clock);
    // The service manager's watchdog is fed from this (the cycle) thread only.
    CycleWatchdog watchdog(status, clock);
    std::function<void()> cycleProgress;
    if (watchdog.Enabled()) {
        tmrVerifica.SetHeartbeat(watchdog.WakePeriod(), [&] { watchdog.Beat(); });
        cycleProgress = [&] { watchdog.Beat(); };
    }
    // The data module is made at the start, with the settings it read.
    RunDataModules dataModules(adapters, clock, cycles, cycleProgress);
    TSrvTavro service(settings, dataModules, adapters.log, tmrVerifica);
    ServiceHost host(service, status, events, requests);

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
    // The kept-alive web-service connections end with the service, not with the process.
    adapters.http.closeIdle();
    return 0;
}

}  // namespace svcw
