#pragma once

// Feeds the service manager's watchdog from the cycle thread: between cycles through the
// polling timer's heartbeat and inside a cycle before each request. A cycle that hangs in a
// wait no time-out reaches sends nothing more, and the service manager ends the process.

#include <chrono>
#include <optional>

#include "service/ServicePorts.h"

namespace svcw {

class CycleWatchdog {
  public:
    CycleWatchdog(StatusReporter& status, const MonotonicClock& clock);

    // False when the service manager has no watchdog for this process.
    bool enabled() const { return timeout_.count() > 0; }
    // How often the cycle thread should wake to call Beat when it has nothing to do.
    std::chrono::milliseconds wakePeriod() const { return timeout_ / 4; }
    // A sign of life; sent on to the service manager at most once per eighth of its time-out,
    // so calling it for every request costs next to nothing.
    void beat();

  private:
    StatusReporter& status_;
    const MonotonicClock& clock_;
    std::chrono::milliseconds timeout_;
    std::optional<SteadyTime> last_;
};

}  // namespace svcw
