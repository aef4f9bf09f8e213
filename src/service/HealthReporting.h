#pragma once

// The service's health told outside after every cycle: the status line to the service manager,
// each change of state once to the event log (journal, Application log) and the activity log,
// and the metrics file when a metrics folder is set. Made at each start with that start's
// settings, so a restart starts healthy.

#include <chrono>
#include <string>

#include "service/HealthMonitor.h"
#include "service/ServicePorts.h"

namespace svcw {

struct HealthSettings {
    std::chrono::seconds alertAfter = kDefaultAlertAfter;
    std::string metricsDir;  // empty: no metrics file
};

// AlertAfterSec and MetricsDir, as the catalogue of settings defines them. An AlertAfterSec that
// is not a whole number in its range gives the default, and complaint one line that says so
// (empty otherwise).
HealthSettings readHealthSettings(SettingsReader& settings, std::string& complaint);

class HealthReporting final : public CycleObserver {
  public:
    // source names the service in the event log; log takes the activity-log lines; files writes
    // the metrics file. Everything given outlives the object.
    HealthReporting(const HealthSettings& settings, const MonotonicClock& steady,
                    const WallClock& wall, StatusReporter& status, EventLog& events,
                    std::string source, ServiceDataModule& log, FolderWriter& files);

    // Judges the cycle and tells what there is to tell. Never throws: an output that fails is
    // passed over (the metrics file's first failure of a start is logged and recorded once).
    void cycleEnded(const CycleReport& report) override;

    const HealthFigures& figures() const { return monitor_.figures(); }

  private:
    void writeMetrics();
    void record(EventKind kind, const std::string& text);

    HealthMonitor monitor_;
    std::string metricsDir_;
    StatusReporter& status_;
    EventLog& events_;
    std::string source_;
    ServiceDataModule& log_;
    FolderWriter& files_;
    bool metricsFailureTold_ = false;
};

}  // namespace svcw
