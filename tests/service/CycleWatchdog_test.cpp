// The watchdog's signs of life: how often they go out, and that they come from the cycle thread
// only while it is not stuck in a tick.

#include "service/CycleWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ServiceFakes.h"
#include "TestSupport.h"
#include "service/TTimer.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

TEST(CycleWatchdogTest, BeatsReachTheServiceManagerAtMostOncePerEighthOfItsTimeOut) {
    FakeStatus status;
    FakeMonotonicClock clock;

    status.watchdog = 0ms;  // no watchdog: nothing is ever sent
    CycleWatchdog none(status, clock);
    none.beat();
    EXPECT_FALSE(none.enabled());
    EXPECT_EQ(status.keepAlives, 0);

    status.watchdog = 8000ms;
    CycleWatchdog dog(status, clock);
    EXPECT_EQ(dog.wakePeriod(), 2000ms);
    const struct {
        std::chrono::milliseconds advance;
        int sent;
    } steps[] = {{0ms, 1}, {0ms, 1}, {999ms, 1}, {1ms, 2}, {500ms, 2}, {5000ms, 3}};
    for (const auto& step : steps) {
        clock.advance(step.advance);
        dog.beat();
        EXPECT_EQ(status.keepAlives, step.sent) << "after " << step.advance.count() << " ms more";
    }
}

// While the timer waits (armed or not) the heartbeat comes on the timer's thread; while a tick
// runs it does not come at all, so a cycle stuck in a tick starves the watchdog.
TEST(CycleWatchdogTest, TimerHeartbeatStopsWhileATickRuns) {
    SteadyMonotonicClock clock;
    TTimer timer(clock, 50ms);
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> beats;
    std::chrono::steady_clock::time_point tickStart, tickEnd;
    std::atomic<int> ticks{0};
    timer.setHeartbeat(10ms, [&] {
        std::lock_guard lock(mutex);
        beats.push_back(std::chrono::steady_clock::now());
    });
    timer.OnTimer = [&] {
        timer.setEnabled(false);
        tickStart = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(300ms);
        tickEnd = std::chrono::steady_clock::now();
        ++ticks;
    };
    std::thread cycleThread([&] { timer.run(nullptr); });
    std::this_thread::sleep_for(100ms);  // disarmed: beats only
    timer.setEnabled(true);
    ASSERT_TRUE(eventually([&] { return ticks == 1; }, 5s));
    std::this_thread::sleep_for(100ms);  // disarmed again after the tick
    timer.quit();
    cycleThread.join();

    std::lock_guard lock(mutex);
    int before = 0, during = 0, after = 0;
    for (auto t : beats) {
        if (t < tickStart)
            ++before;
        else if (t <= tickEnd)
            ++during;
        else
            ++after;
    }
    EXPECT_GE(before, 3);
    EXPECT_EQ(during, 0);
    EXPECT_GE(after, 3);
}

}  // namespace
}  // namespace svcw::test
