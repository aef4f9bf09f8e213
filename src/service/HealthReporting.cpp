#include "service/HealthReporting.h"

#include <exception>

#include "service/HealthTexts.h"
#include "util/SettingsCatalogue.h"

namespace svcw {

HealthSettings readHealthSettings(SettingsReader& settings, std::string& complaint) {
    HealthSettings h;
    const NumberValue alertAfter = readSetting(settings, setting::kAlertAfterSec);
    h.alertAfter = std::chrono::seconds(alertAfter.value);
    complaint = numberFaultText(setting::kAlertAfterSec, alertAfter);
    h.metricsDir = readSetting(settings, setting::kMetricsDir);
    return h;
}

HealthReporting::HealthReporting(const HealthSettings& settings, const MonotonicClock& steady,
                                 const WallClock& wall, StatusReporter& status, EventLog& events,
                                 std::string source, ServiceDataModule& log, FolderWriter& files)
    : monitor_(settings.alertAfter, steady, wall),
      metricsDir_(settings.metricsDir),
      status_(status),
      events_(events),
      source_(std::move(source)),
      log_(log),
      files_(files) {}

void HealthReporting::cycleEnded(const CycleReport& report) {
    if (auto change = monitor_.cycleEnded(report)) {
        record(change->failing ? EventKind::HealthFailing : EventKind::HealthRestored,
               change->text);
    }
    try {
        status_.statusText(statusLine(monitor_.figures()));
    } catch (...) {
        // A lost status line is replaced by the next cycle's.
    }
    if (!metricsDir_.empty()) writeMetrics();
}

void HealthReporting::writeMetrics() {
    try {
        files_.replaceFile(metricsDir_, kMetricsFileName, metricsText(monitor_.figures()));
    } catch (const std::exception& e) {
        // Told once a start: the cycles go on, and an administrator who fixes the folder sees
        // the file appear at the next cycle.
        if (metricsFailureTold_) return;
        metricsFailureTold_ = true;
        record(
            EventKind::MetricsUnwritable,
            std::string("Metrics file not written (told once until the next start): ") + e.what());
    }
}

void HealthReporting::record(EventKind kind, const std::string& text) {
    try {
        events_.write(kind, source_, text);
    } catch (...) {
        // The event log has nowhere left to tell; the activity log still may.
    }
    try {
        log_.GravaMensagemLog(text);
    } catch (...) {
        // Logging never disturbs its caller.
    }
}

}  // namespace svcw
