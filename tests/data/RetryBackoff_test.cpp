// The waits before a failed chassis is tried again.

#include "data/RetryBackoff.h"

#include <gtest/gtest.h>

namespace svcw::test {
namespace {

using namespace std::chrono_literals;
using Clock = RetryBackoff::Clock;

TEST(RetryBackoff, WaitDoublesWithEachConsecutiveFailureUpToTheBound) {
    RetryBackoff b;  // the defaults the manual page gives
    const Clock::time_point t0{};
    std::vector<std::chrono::milliseconds> waits;
    // Every failure is reported at the same instant, so the growth comes from the number of
    // failures, not from elapsed time.
    for (int i = 0; i < 8; ++i) waits.push_back(b.failed("CH", t0));
    // Doubling from 30 s gives 480 s at the fifth failure; the sixth would be 960 s and is cut to
    // 900 s.
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{30s, 60s, 120s, 240s, 480s, 900s, 900s,
                                                             900s}));
    EXPECT_EQ(b.waitingUntil("CH", t0 + 899s), t0 + 900s);
    // The end of the wait is exclusive: at exactly 900 s the chassis may be tried again.
    EXPECT_EQ(b.waitingUntil("CH", t0 + 900s), std::nullopt);
    EXPECT_EQ(b.waitingUntil("OTHER", t0), std::nullopt);
}

TEST(RetryBackoff, SuccessStartsOverAndGoneRequestsAreForgotten) {
    RetryBackoff b;
    b.setDelays({1s, 10s});
    const Clock::time_point t0{};
    b.failed("A", t0);
    b.failed("A", t0);
    b.succeeded("A");
    EXPECT_EQ(b.waitingUntil("A", t0), std::nullopt);
    // Without the success this third failure in a row would wait 4 s; the count restarted, so it
    // waits 1 s.
    EXPECT_EQ(b.failed("A", t0), 1s);
    b.failed("B", t0);
    // A still has a failure on record and is not in the list, so only B's entry remains.
    b.keepOnly({"B"});
    EXPECT_EQ(b.size(), 1U);
    EXPECT_EQ(b.waitingUntil("B", t0), t0 + 1s);
}

}  // namespace
}  // namespace svcw::test
