// The watchdog of the service under the service control manager: no sign of life within the
// bound calls the expiry action once; signs of life or a disarm keep it from firing.

#include "platform/windows/service/ScmWatchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace svcw::windows {
namespace {

using namespace std::chrono_literals;

TEST(ScmWatchdog, FiresOnceWithoutSignsOfLifeAndNotWhileTheyCome) {
    std::atomic<int> fired{0};
    ScmWatchdog silent(300ms, [&] { ++fired; });
    silent.arm();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(fired, 1);

    std::atomic<int> fed{0};
    ScmWatchdog beating(300ms, [&] { ++fed; });
    beating.arm();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(100ms);
        beating.beat();
    }
    beating.disarm();
    EXPECT_EQ(fed, 0);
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
