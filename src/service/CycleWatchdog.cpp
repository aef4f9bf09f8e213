/*
 * Passes heartbeats on to the status reporter, leaving out those that follow too closely.
 */
#include "service/CycleWatchdog.h"

namespace svcw {

CycleWatchdog::CycleWatchdog(StatusReporter& status, const MonotonicClock& clock)
    : status_(status), clock_(clock), timeout_(status.watchdogTimeout()) {}

void CycleWatchdog::beat() {
    if (!enabled()) return;
    const SteadyTime now = clock_.now();
    // With a 40 s time-out, beats less than 5 s after the last one sent are dropped.
    if (last_ && now - *last_ < timeout_ / 8) return;
    last_ = now;
    status_.keepAlive();
}

}  // namespace svcw
