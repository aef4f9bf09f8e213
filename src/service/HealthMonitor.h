#pragma once

// The service's health, judged in one place from the reports of the recall cycles: healthy, or
// failing when for a whole alert period requests have been pending and every look-up made in
// that time failed, or the database could not be reached. Nothing to do is healthy, and a
// request without a chassis is counted, never a failure. Each change of state comes out once,
// with its reason; a new monitor (a restart) starts healthy.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "data/CycleReport.h"
#include "service/ServicePorts.h"
#include "util/SettingsCatalogue.h"

namespace svcw {

inline constexpr std::chrono::seconds kDefaultAlertAfter{setting::kAlertAfterSec.defaultValue};

// What the status line and the metrics file show, as of the last cycle.
struct HealthFigures {
    // Look-ups since the monitor was made (the service's start).
    std::uint64_t answered = 0;
    std::uint64_t failed = 0;
    // The pending requests as the last cycle that could read them saw them.
    std::size_t pending = 0;
    std::size_t waitingRetry = 0;
    std::size_t withoutChassis = 0;
    bool databaseUp = false;
    std::optional<WallTime> lastAnswer;
    std::optional<WallTime> lastCycle;

    bool failing = false;
    // While failing: when the failing spell began, and why (the last error, on one line).
    WallTime failingSince{};
    std::string reason;
};

struct HealthChange {
    bool failing = false;  // entered failing; false: healthy again
    std::string text;      // one line, with the reason
};

class HealthMonitor {
  public:
    // alertAfter: how long the trouble must last before the service counts as failing (zero:
    // at the first failed cycle). The clocks outlive the monitor.
    HealthMonitor(std::chrono::seconds alertAfter, const MonotonicClock& steady,
                  const WallClock& wall);

    // Takes the report of the cycle that has just ended; returns the change of state it makes,
    // if any.
    std::optional<HealthChange> cycleEnded(const CycleReport& report);

    const HealthFigures& figures() const { return figures_; }

  private:
    std::chrono::seconds alertAfter_;
    const MonotonicClock& steady_;
    const WallClock& wall_;
    HealthFigures figures_;
    // The trouble under way: since when, and whether its last failed cycle failed on the
    // database.
    std::optional<SteadyTime> troubleSince_;
    WallTime troubleSinceWall_{};
    bool databaseTrouble_ = false;
    std::string lastError_;
};

// "2026-12-18 05:30:00 UTC".
std::string utcText(WallTime t);
// A span in words a person reads at a glance: "45 s", "15 min 3 s", "2 h 05 min".
std::string spanText(std::chrono::seconds span);
// An error text fit for one line: control characters as blanks, at most maxBytes bytes (cut on
// a character boundary, with "..." after a cut).
std::string oneLine(const std::string& text, std::size_t maxBytes = 300);

}  // namespace svcw
