#pragma once

// The polling timer tmrVerifica: a one-shot countdown delivered on the cycle thread (the thread
// that calls Run). Arming it, or changing its interval while it is armed, restarts the
// countdown from now, so a tick that re-arms after its cycle spaces the cycles from the end of
// one to the start of the next; a late tick is never made up.

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

#include "service/ServicePorts.h"

namespace svcw {

class TTimer {
  public:
    explicit TTimer(const MonotonicClock& clock,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(3000));
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // The tick handler, called on the cycle thread.
    std::function<void()> OnTimer;

    bool enabled() const;
    void setEnabled(bool enabled);
    std::chrono::milliseconds interval() const;
    void setInterval(std::chrono::milliseconds interval);
    // When the next tick is due; empty while the timer is disarmed.
    std::optional<SteadyTime> due() const;

    // Runs the tick handler on the caller's thread when a tick is due and nobody holds the
    // timer; true when it ran. run() is this in a loop; tests with a fake clock call it
    // directly.
    bool tickIfDue();

    // While Run waits (for the next tick, or while ticks are held back), it wakes at least
    // every period to call beat on its thread; a tick in progress delays the beat until it has
    // ended. Set it before Run; a zero period turns it off.
    void setHeartbeat(std::chrono::milliseconds period, std::function<void()> beat);

    // Delivers ticks until quit(). An exception that escapes the tick handler goes to onError
    // and the loop goes on.
    void run(const std::function<void(std::exception_ptr)>& onError);
    // Makes Run return once the tick in progress, if any, has ended.
    void quit();

    // Runs fn on the caller's thread while no tick runs: waits for the tick in progress to end
    // and keeps further ticks back until fn has returned.
    void runBetweenTicks(const std::function<void()>& fn);
    // True while a tick handler runs.
    bool ticking() const;

  private:
    const MonotonicClock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool enabled_ = false;
    std::chrono::milliseconds interval_;
    SteadyTime due_{};
    bool ticking_ = false;
    int held_ = 0;
    bool quit_ = false;
    std::chrono::milliseconds heartbeatPeriod_{0};
    std::function<void()> heartbeat_;
};

}  // namespace svcw
