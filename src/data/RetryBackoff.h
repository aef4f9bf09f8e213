#pragma once

// When a chassis whose look-up or update failed may be tried again. Each consecutive failure
// doubles the wait, from the first delay up to the bound; a success forgets the chassis. The
// record lives in memory only, so a restarted service tries every request at once.

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace svcw {

struct RetryDelays {
    std::chrono::milliseconds first{30'000};
    std::chrono::milliseconds bound{900'000};
};

class RetryBackoff {
  public:
    using Clock = std::chrono::steady_clock;

    void setDelays(RetryDelays delays) { delays_ = delays; }
    const RetryDelays& delays() const { return delays_; }

    // Records one more failure of the chassis at now; returns the wait it is given.
    std::chrono::milliseconds failed(const std::string& chassi, Clock::time_point now);
    void succeeded(const std::string& chassi) { waits_.erase(chassi); }

    // When the chassis may be tried again, or std::nullopt when it may be now.
    std::optional<Clock::time_point> waitingUntil(const std::string& chassi,
                                                  Clock::time_point now) const;

    // Forgets the chassis that no longer have a pending request (answered by someone else,
    // deleted), so the record does not grow with requests that went away.
    void keepOnly(const std::set<std::string>& pendingChassis);

    std::size_t size() const { return waits_.size(); }

  private:
    struct Wait {
        int failures = 0;
        Clock::time_point due;
    };
    RetryDelays delays_;
    std::map<std::string, Wait> waits_;
};

}  // namespace svcw
