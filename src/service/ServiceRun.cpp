#include "service/ServiceRun.h"

#include <exception>

#include "config/UConfig.h"
#include "recall/HttpPort.h"
#include "service/CycleWatchdog.h"
#include "service/HealthReporting.h"
#include "service/ProcessBindings.h"
#include "service/ServiceHost.h"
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

// Where the health reporting of a start tells what it judged.
struct HealthOutputs {
    const MonotonicClock& steady;
    const WallClock& wall;
    StatusReporter& status;
    EventLog& events;
    FolderWriter& files;
};

// What each start makes with the settings it read: the data module (its log, recall query and
// connection made with them), then the health reporting with the health settings.
class StartObjects final : public DataModuleMaker {
  public:
    StartObjects(DataModuleAdapters adapters, const MonotonicClock& clock,
                 std::function<void()> cycleProgress, HealthOutputs outputs)
        : modules_(adapters, clock, health_, std::move(cycleProgress)), outputs_(outputs) {}

    ServiceDataModule& make(const ServiceSettings& c) override {
        health_.reporting.reset();
        ServiceDataModule& dm = modules_.make(c);
        health_.reporting = std::make_unique<HealthReporting>(
            c.health, outputs_.steady, outputs_.wall, outputs_.status, outputs_.events,
            kServiceName, dm, outputs_.files);
        return dm;
    }

  private:
    HealthOfTheStart health_;
    RunDataModules modules_;
    HealthOutputs outputs_;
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

void runAfterInstall(ConfigStorage& desc, TRegStorage& MRegistro, TdmSvTavro& dm,
                     const ConfigViewFactory& makeView) {
    ConfigStorageRef<TRegStorage> reg(MRegistro);
    ConnectionTester tester;
    tester.ConectaBanco = [&dm](const std::string& b, const std::string& h, const std::string& d,
                                const std::string& u,
                                const std::string& s) { return dm.ConectaBanco(b, h, d, u, s); };
    tester.sPbErroMsg = [&dm] { return dm.errorMessage(); };
    ServiceAfterInstall(desc, reg, makeView, tester);
}

int runService(TRegStorage& MRegistro, DataModuleAdapters adapters, StatusReporter& status,
               EventLog& events, RequestSource& requests, FolderWriter& files,
               const std::string& source) {
    ImmediateServiceThread launcher;
    return runService(MRegistro, adapters, status, events, requests, launcher, files, source);
}

int runService(TRegStorage& MRegistro, DataModuleAdapters adapters, StatusReporter& status,
               EventLog& events, RequestSource& requests, ServiceThreadLauncher& launcher,
               FolderWriter& files, const std::string& source) {
    RegistrySettings settings(MRegistro);
    SteadyMonotonicClock clock;
    SystemWallClock wall;
    TTimer tmrVerifica(clock);
    // The service manager's watchdog is fed from this (the cycle) thread only.
    CycleWatchdog watchdog(status, clock);
    std::function<void()> cycleProgress;
    if (watchdog.enabled()) {
        tmrVerifica.setHeartbeat(watchdog.wakePeriod(), [&] { watchdog.beat(); });
        cycleProgress = [&] { watchdog.beat(); };
    }
    // What each start makes with the settings it read: the data module and the health
    // reporting its cycles are told to.
    StartObjects objects(adapters, clock, cycleProgress,
                         HealthOutputs{clock, wall, status, events, files});
    TSrvTavro service(settings, objects, adapters.log, tmrVerifica);
    ServiceHost host(service, status, events, requests);

    launcher.start([&] { host.runServiceThread(); }, [&] { tmrVerifica.quit(); });
    tmrVerifica.run([&](std::exception_ptr error) {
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
