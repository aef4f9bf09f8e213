#pragma once

// A monotonic clock that moves only when a test moves it.

#include <chrono>

#include "util/MonotonicClock.h"

namespace svcw::test {

class FakeMonotonicClock final : public MonotonicClock {
  public:
    SteadyTime value{std::chrono::hours(1)};
    SteadyTime now() const override { return value; }
    void advance(std::chrono::milliseconds d) { value += d; }
};

}  // namespace svcw::test
