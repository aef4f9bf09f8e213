#pragma once

// The watchdog of the service under the service control manager, which has none of its own:
// the same rule as systemd's WatchdogSec on Linux. The cycle thread sends a sign of life
// between cycles and before each request (CycleWatchdog); when none comes within the bound, a
// thread of its own calls the expiry action, which ends the process as a failure so that the
// recovery actions start the service again. The request in hand is not marked, so the next
// run takes it again.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace svcw::windows {

// The bound when the service's key sets none: 10 minutes, far above the longest bounded wait
// of one request (the web-service exchange and the database's lock waits).
inline constexpr std::chrono::seconds kDefaultWatchdog{600};

class ScmWatchdog {
  public:
    using Clock = std::chrono::steady_clock;

    // timeout zero: no watchdog (Arm does nothing).
    ScmWatchdog(std::chrono::milliseconds timeout, std::function<void()> expired);
    ScmWatchdog(const ScmWatchdog&) = delete;
    ScmWatchdog& operator=(const ScmWatchdog&) = delete;
    ~ScmWatchdog();

    std::chrono::milliseconds timeout() const { return timeout_; }
    // Starts the watch; the bound counts from here and from each Beat.
    void arm();
    void beat();
    // Ends the watch without calling the expiry action (the service has stopped).
    void disarm();

  private:
    void watch();

    const std::chrono::milliseconds timeout_;
    std::function<void()> expired_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point last_{};
    bool stop_ = false;
    std::thread thread_;
};

// The bound from the value WatchdogSec (REG_DWORD, seconds, 0 switches the watchdog off) of
// the service's key, HKLM\SYSTEM\CurrentControlSet\Services\SrvTavro; kDefaultWatchdog when
// the value is missing or not a DWORD.
std::chrono::milliseconds watchdogFromServiceKey();

}  // namespace svcw::windows
