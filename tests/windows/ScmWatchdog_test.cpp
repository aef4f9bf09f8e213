// The watchdog of the service under the service control manager: no sign of life within the
// bound calls the expiry action once; signs of life or a disarm keep it from firing.

#include "platform/windows/service/ScmWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/windows/service/ScmService.h"

namespace svcw::windows {
namespace {

using namespace std::chrono_literals;

// Waits up to a generous deadline for the expiry, so that a loaded machine under Wine cannot
// make it late; whether it fires is what the test tells, not how soon.
bool firesWithin(const std::atomic<int>& fired, std::chrono::milliseconds deadline) {
    for (auto waited = 0ms; waited < deadline && fired == 0; waited += 50ms)
        std::this_thread::sleep_for(50ms);
    return fired != 0;
}

TEST(ScmWatchdog, FiresOnceWithoutSignsOfLifeAndNotWhileTheyCome) {
    std::atomic<int> fired{0};
    ScmWatchdog silent(300ms, [&] { ++fired; });
    silent.arm();
    EXPECT_TRUE(firesWithin(fired, 10s));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fired, 1);

    // Fed every 100 ms for 3 s, twenty times within its bound of 2 s.
    std::atomic<int> fed{0};
    ScmWatchdog beating(2s, [&] { ++fed; });
    beating.arm();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        beating.beat();
    }
    beating.disarm();
    EXPECT_EQ(fed, 0);
}

// The service's status reporter hands the cycle thread's signs of life to the watchdog and tells
// the cycle thread its bound: fed, it never fires; left alone, it does.
TEST(ScmWatchdog, StatusReporterFeedsItAndTellsItsBound) {
    std::atomic<int> fired{0};
    ScmWatchdog watchdog(2s, [&] { ++fired; });
    ScmStatusReporter status(&watchdog);
    EXPECT_EQ(status.watchdogTimeout(), 2s);
    watchdog.arm();
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(100ms);
        status.keepAlive();
    }
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(firesWithin(fired, 20s));
    watchdog.disarm();
    EXPECT_EQ(ScmStatusReporter().watchdogTimeout(), 0ms);
}

TEST(ScmWatchdog, ZeroBoundOrDisarmBeforeTheBoundNeverFires) {
    std::atomic<int> fired{0};
    {
        ScmWatchdog off(0ms, [&] { ++fired; });
        off.arm();
        std::this_thread::sleep_for(100ms);
    }
    {
        ScmWatchdog stopped(500ms, [&] { ++fired; });
        stopped.arm();
        stopped.disarm();
        std::this_thread::sleep_for(700ms);
    }
    EXPECT_EQ(fired, 0);
}

}  // namespace
}  // namespace svcw::windows
