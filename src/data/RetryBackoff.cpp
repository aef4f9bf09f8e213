/*
 * Spaces out the retries of each chassis: failed doubles its wait with every further failure up to
 * a bound, waitingUntil tells whether it must still wait, and keepOnly forgets chassis no longer
 * pending, and with them their failure count.
 */
#include "data/RetryBackoff.h"

#include <algorithm>

namespace svcw {

std::chrono::milliseconds RetryBackoff::failed(const std::string& chassi, Clock::time_point now) {
    Wait& w = waits_[chassi];
    ++w.failures;
    // With first 10 s and bound 60 s, the waits run 10, 20, 40, 60, 60.
    std::chrono::milliseconds wait = delays_.first;
    // Doubling stops at the bound, long before the count could overflow the duration.
    for (int i = 1; i < w.failures && wait < delays_.bound; ++i) wait *= 2;
    wait = std::min(wait, delays_.bound);
    w.due = now + wait;
    return wait;
}

std::optional<RetryBackoff::Clock::time_point> RetryBackoff::waitingUntil(
    const std::string& chassi, Clock::time_point now) const {
    auto it = waits_.find(chassi);
    // A wait that ends exactly now counts as over.
    if (it == waits_.end() || it->second.due <= now) return std::nullopt;
    return it->second.due;
}

void RetryBackoff::keepOnly(const std::set<std::string>& pendingChassis) {
    std::erase_if(waits_,
                  [&](const auto& entry) { return pendingChassis.count(entry.first) == 0; });
}

}  // namespace svcw
