// The foreground run's control requests on Windows: the console's events ask for a stop.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/windows/service/WindowsService.h"

namespace svcw {
namespace {

TEST(ConsoleControl, EventsBecomeStopOrShutdown) {
    windows::ConsoleCtrlRequestSource requests;
    EXPECT_EQ(requests.poll(), std::nullopt);
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT})
        ASSERT_TRUE(requests.post(event));
    ASSERT_TRUE(requests.post(CTRL_SHUTDOWN_EVENT));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(requests.wait(), ControlRequest::Stop) << i;
    EXPECT_EQ(requests.poll(), ControlRequest::Shutdown);
    EXPECT_EQ(requests.poll(), std::nullopt);
}

TEST(ConsoleControl, CtrlCOfTheConsoleReachesTheSourceAndNotTheDefaultHandler) {
    windows::ConsoleCtrlRequestSource requests;
    // A console of its own, so that the event goes to this process alone.
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole());
    ::SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl-C not ignored
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    std::optional<ControlRequest> got;
    for (int i = 0; i < 100 && !got; ++i) {
        got = requests.poll();
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(got, ControlRequest::Stop);  // and the process is still here
}

}  // namespace
}  // namespace svcw
