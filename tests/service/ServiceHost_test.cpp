// The service thread against the cycle thread: states reported, control requests, and a stop
// that waits for the cycle in progress. Real threads and the real clock.

#include "service/ServiceHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ServiceFakes.h"
#include "TestSupport.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;
using S = ServiceState;

// A running service: the service thread and the cycle thread (the test's helper thread).
struct RunningService : ::testing::Test {
    // The order of declaration matters: members are built from top to bottom, and srv and host are
    // constructed from the ones above them.
    FakeSettings settings;
    FakeDataModule dm;
    SteadyMonotonicClock clock;
    TTimer timer{clock};
    TempDir tmp;
    TSrvTavro srv{settings, dm, systemLog(tmp.path().string()), timer};
    FakeStatus status;
    FakeEvents events;
    FakeRequests requests;
    ServiceHost host{srv, status, events, requests};
    std::thread cycleThread;
    std::thread serviceThread;

    // Once the service thread has run to its end it quits the timer, which lets the cycle thread
    // leave its loop; without that, join would wait forever.
    void launch() {
        cycleThread = std::thread([this] { timer.run(nullptr); });
        serviceThread = std::thread([this] {
            host.runServiceThread();
            timer.quit();
        });
    }
    // The joinable checks allow a second call, as when a test joins and the destructor does so
    // again.
    void join() {
        if (serviceThread.joinable()) serviceThread.join();
        if (cycleThread.joinable()) cycleThread.join();
    }
    // Cleans up after a test that ended early on a failed ASSERT. Cycles are released first,
    // because a stop waits for the running cycle; the threads must be joined, because destroying a
    // joinable std::thread ends the program.
    ~RunningService() override {
        release = true;
        if (serviceThread.joinable()) requests.post(ControlRequest::Stop);
        join();
    }
    // Each cycle runs until release is set.
    std::atomic<bool> release{false};
    std::atomic<bool> inCycle{false};
    // Call before launch: the callback is set without a lock, and the cycle thread reads it.
    void holdCycles() {
        dm.cycle = [this] {
            inCycle = true;
            while (!release) std::this_thread::sleep_for(1ms);
        };
    }
    // Looks at the latest state only, polled every few milliseconds, so it suits states the
    // service rests in; one it merely passes through can be missed.
    bool reached(S state) {
        return eventually([&] {
            auto s = status.snapshot();
            return !s.empty() && s.back() == state;
        });
    }
};

// Holds a cycle open, asks for a stop and checks both halves: nothing is logged as stopped while
// the cycle runs, and the stop completes after its release.
TEST_F(RunningService, StopDuringALongCycleWaitsForItsEnd) {
    holdCycles();
    launch();
    ASSERT_TRUE(eventually([&] { return inCycle.load(); }));
    requests.post(ControlRequest::Stop);
    ASSERT_TRUE(reached(S::StopPending));
    // Gives a stop that wrongly ignores the cycle time to write its record before the check.
    std::this_thread::sleep_for(200ms);
    for (const auto& e : dm.snapshot()) EXPECT_NE(e, "log: Requisição de Parada.");
    EXPECT_TRUE(dm.interrupted) << "the running cycle is asked to end after its request";

    release = true;
    join();
    auto seen = dm.snapshot();
    auto endOfCycle = std::find(seen.begin(), seen.end(), "cycle end");
    auto stopRecord = std::find(seen.begin(), seen.end(), "log: Requisição de Parada.");
    ASSERT_NE(stopRecord, seen.end());
    // A missing "cycle end" would leave endOfCycle at the end of the list and fail this check too.
    EXPECT_LT(endOfCycle, stopRecord);
    EXPECT_EQ(seen.back(), "log: Serviço Parado.");
    EXPECT_EQ(dm.cycles, 1) << "no cycle starts after the stop request";
    EXPECT_EQ(status.snapshot(),
              (std::vector<S>{S::StartPending, S::Running, S::StopPending, S::Stopped}));
    EXPECT_EQ(status.lastHint, 5000ms);
}

// Both stops are posted while the cycle is held; after the release exactly one stop record may
// appear.
TEST_F(RunningService, RepeatedStopWritesTheStopRecordsOnce) {
    holdCycles();
    launch();
    ASSERT_TRUE(eventually([&] { return inCycle.load(); }));
    requests.post(ControlRequest::Stop);
    requests.post(ControlRequest::Stop);
    release = true;
    join();
    auto seen = dm.snapshot();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "log: Serviço Parado."), 1);
    EXPECT_EQ(status.snapshot().back(), S::Stopped);
}

TEST_F(RunningService, PauseReportsPausedWhileCyclesGoOn) {
    launch();
    ASSERT_TRUE(reached(S::Running));
    requests.post(ControlRequest::Pause);
    ASSERT_TRUE(reached(S::Paused));
    // Counted after Paused was reported, so a higher number proves that a cycle began during the
    // pause.
    int before = dm.cycles;
    ASSERT_TRUE(eventually([&] { return dm.cycles > before; })) << "cycles go on while paused";
    // Answered by reporting the current state again, which is why Paused stands twice in the list
    // below.
    requests.post(ControlRequest::Interrogate);
    requests.post(ControlRequest::Continue);
    ASSERT_TRUE(reached(S::Running));
    requests.post(ControlRequest::Stop);
    join();
    EXPECT_EQ(status.snapshot(),
              (std::vector<S>{S::StartPending, S::Running, S::PausePending, S::Paused, S::Paused,
                              S::ContinuePending, S::Running, S::StopPending, S::Stopped}));
}

TEST_F(RunningService, ShutdownWritesNoStopRecords) {
    launch();
    ASSERT_TRUE(reached(S::Running));
    requests.post(ControlRequest::Shutdown);
    join();
    for (const auto& line : dm.logLines) {
        // "Parad" is the part shared by "Requisição de Parada." and "Serviço Parado.", so one
        // search rules out both records.
        EXPECT_EQ(line.find("Parad"), std::string::npos) << line;
    }
    EXPECT_EQ(status.snapshot(),
              (std::vector<S>{S::StartPending, S::Running, S::StopPending, S::Stopped}));
}

// A throwing closeConnection makes the service refuse the stop and go back to running.
TEST_F(RunningService, RefusedStopReportsTheEarlierStateAndALaterStopEndsTheService) {
    launch();
    ASSERT_TRUE(reached(S::Running));
    dm.closeThrows = true;
    requests.post(ControlRequest::Stop);
    // Waiting for Running would succeed at once, as it was already the latest state. The count is
    // used instead: StartPending, Running, StopPending, then the state after the refusal at index
    // 3.
    ASSERT_TRUE(eventually([&] { return status.snapshot().size() >= 4; }));
    EXPECT_EQ(status.snapshot()[3], S::Running);
    dm.closeThrows = false;
    requests.post(ControlRequest::Stop);
    join();
    EXPECT_EQ(status.snapshot().back(), S::Stopped);
}

TEST_F(RunningService, FailedStartReportsStoppedWithoutRunning) {
    // Reading this setting throws during the start, so the service never gets as far as Running or
    // a first cycle.
    settings.throwOn = "Banco";
    launch();
    join();
    EXPECT_EQ(status.snapshot(), (std::vector<S>{S::StartPending, S::Stopped}));
    // Told as a failure, so that the service manager's recovery restarts the service.
    EXPECT_EQ(status.failures, std::vector<ServiceFailure>{ServiceFailure::Start});
    EXPECT_EQ(dm.cycles, 0);
}

// The counterpart of the failed start: both end in Stopped, but an ordinary stop must leave the
// failure list empty.
TEST_F(RunningService, StopAfterARunIsNoFailure) {
    launch();
    ASSERT_TRUE(reached(S::Running));
    requests.post(ControlRequest::Stop);
    join();
    EXPECT_EQ(status.snapshot().back(), S::Stopped);
    EXPECT_TRUE(status.failures.empty());
}

}  // namespace
}  // namespace svcw::test
