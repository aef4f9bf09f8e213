#pragma once

// The clock that measures waits: the polling timer's, the watchdog's and the retry waits of
// failed requests. Its owner hands it to each object that waits, so that tests can move time on.

#include <chrono>

namespace svcw {

using SteadyTime = std::chrono::steady_clock::time_point;

class MonotonicClock {
  public:
    virtual ~MonotonicClock() = default;
    virtual SteadyTime now() const = 0;
};

class SteadyMonotonicClock final : public MonotonicClock {
  public:
    SteadyTime now() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace svcw
