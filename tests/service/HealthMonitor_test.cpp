// The health judgement over a fake clock: when the service turns failing, that each change
// comes out once with its reason, and what counts as no failure at all.

#include <gtest/gtest.h>

#include <vector>

#include "ServiceFakes.h"
#include "service/HealthMonitor.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

class FakeWallClock final : public WallClock {
  public:
    // 2026-12-18 05:00:00 UTC.
    WallTime value{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 5h};
    WallTime now() const override { return value; }
};

CycleReport failedLookUp(std::size_t pending, const std::string& error = "HTTP 503") {
    CycleReport r;
    r.failed = 1;
    r.tableSeen = true;
    r.pending = pending;
    r.databaseReached = true;
    r.lastError = error;
    return r;
}

// Every pending request waits for its retry: no look-up is made.
CycleReport allWaiting(std::size_t pending) {
    CycleReport r;
    r.tableSeen = true;
    r.pending = pending;
    r.waitingRetry = pending;
    r.databaseReached = true;
    return r;
}

CycleReport answered(int n, std::size_t pendingLeft = 0) {
    CycleReport r;
    r.answered = n;
    r.tableSeen = true;
    r.pending = pendingLeft;
    r.databaseReached = true;
    return r;
}

CycleReport databaseDown(const std::string& error = "Unable to complete network request") {
    CycleReport r;
    r.lastError = error;
    return r;
}

class HealthMonitorTest : public ::testing::Test {
  protected:
    // Runs cycles every `every` for `span`, each ending with report; returns the changes.
    std::vector<HealthChange> run(const CycleReport& report, std::chrono::seconds span,
                                  std::chrono::seconds every = 6s) {
        std::vector<HealthChange> changes;
        for (std::chrono::seconds t{0}; t < span; t += every) {
            steady_.advance(every);
            wall_.value += every;
            if (auto c = monitor_.cycleEnded(report)) changes.push_back(*c);
        }
        return changes;
    }

    FakeMonotonicClock steady_;
    FakeWallClock wall_;
    HealthMonitor monitor_{900s, steady_, wall_};
};

// A peer failing every call for an hour, with the failed requests waiting for their retries in
// between: one change to failing, once the alert period is over; then one back to healthy.
TEST_F(HealthMonitorTest, LongOutageIsReportedOnceAndItsEndOnce) {
    EXPECT_TRUE(run(answered(2), 60s).empty());

    // The first failure at 05:01:06; failing at 900 s after it, not before.
    std::vector<HealthChange> changes;
    for (int cycle = 0; cycle < 600; ++cycle) {
        steady_.advance(6s);
        wall_.value += 6s;
        const CycleReport r =
            cycle % 3 == 0 ? failedLookUp(3, "HTTP 503\r\nService Unavailable") : allWaiting(3);
        if (auto c = monitor_.cycleEnded(r)) {
            changes.push_back(*c);
            EXPECT_EQ(cycle, 150) << "900 s after the first failure, at the first cycle past it";
        }
        if (cycle < 150) {
            EXPECT_FALSE(monitor_.figures().failing) << cycle;
        }
    }
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_TRUE(changes[0].failing);
    EXPECT_EQ(changes[0].text,
              "Every recall look-up has failed since 2026-12-18 05:01:06 UTC (15 min 0 s); "
              "3 requests wait; last error: HTTP 503  Service Unavailable");
    EXPECT_TRUE(monitor_.figures().failing);
    EXPECT_EQ(utcText(monitor_.figures().failingSince), "2026-12-18 05:01:06 UTC");
    EXPECT_EQ(monitor_.figures().reason, "HTTP 503  Service Unavailable");

    changes = run(answered(1, 2), 6s);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_FALSE(changes[0].failing);
    EXPECT_EQ(changes[0].text,
              "Recall look-ups healthy again after 1 h 00 min of failing (since 2026-12-18 "
              "05:01:06 UTC)");
    EXPECT_FALSE(monitor_.figures().failing);
    EXPECT_EQ(monitor_.figures().reason, "");
    EXPECT_TRUE(run(answered(1), 2h).empty());
}

TEST_F(HealthMonitorTest, DatabaseOutOfReachIsFailingWithTheLastKnownCount) {
    run(allWaiting(4), 6s);
    const auto changes = run(databaseDown(), 1000s);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].text.rfind("The database cannot be reached since 2026-12-18 05:00:12 UTC "
                                    "(15 min 0 s); 4 requests wait as last seen; last error: "
                                    "Unable to complete network request",
                                    0),
              0U)
        << changes[0].text;
    EXPECT_FALSE(monitor_.figures().databaseUp);
    EXPECT_EQ(monitor_.figures().pending, 4U);
}

// What never makes the service failing, however long it lasts; after a failed look-up, what
// ends the trouble.
TEST_F(HealthMonitorTest, NoFailureHoweverLong) {
    CycleReport withoutChassisOnly = allWaiting(0);
    withoutChassisOnly.pending = 2;
    withoutChassisOnly.withoutChassis = 2;
    const struct {
        const char* name;
        std::vector<CycleReport> cycles;  // repeated in turn
    } cases[] = {
        {"nothing to do", {failedLookUp(1), answered(0)}},
        {"requests without a chassis", {failedLookUp(1), withoutChassisOnly}},
        {"waiting for retries, never tried", {allWaiting(3)}},
        {"failures with an answer in every alert period", {failedLookUp(3), answered(1, 2)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMonotonicClock steady;
        FakeWallClock wall;
        HealthMonitor monitor(900s, steady, wall);
        for (int cycle = 0; cycle < 2000; ++cycle) {
            steady.advance(6s);  // 2000 cycles: more than 3 h
            const auto change = monitor.cycleEnded(c.cycles[cycle % c.cycles.size()]);
            ASSERT_FALSE(change.has_value()) << cycle << ": " << change->text;
        }
    }
}

// A success inside the alert period ends the trouble: the next failures start it over.
TEST_F(HealthMonitorTest, AnAnswerStartsTheAlertPeriodOver) {
    EXPECT_TRUE(run(failedLookUp(2), 894s).empty());
    EXPECT_TRUE(run(answered(1, 1), 6s).empty());
    EXPECT_TRUE(run(failedLookUp(1), 894s).empty());  // 888 s from its first failure
    EXPECT_TRUE(run(failedLookUp(1), 6s).empty());
    EXPECT_EQ(run(failedLookUp(1), 6s).size(), 1U);
}

TEST_F(HealthMonitorTest, ZeroAlertPeriodFailsAtTheFirstFailedCycle) {
    HealthMonitor monitor(0s, steady_, wall_);
    const auto change = monitor.cycleEnded(failedLookUp(1));
    ASSERT_TRUE(change.has_value());
    EXPECT_TRUE(change->failing);
    EXPECT_FALSE(monitor.cycleEnded(failedLookUp(1)).has_value());
}

TEST_F(HealthMonitorTest, FiguresAddUpOverTheRun) {
    run(answered(2, 5), 6s);
    const WallTime answeredAt = wall_.value;
    run(failedLookUp(5), 12s);
    run(databaseDown(), 6s);  // the table unseen: its counts stay as last seen
    const HealthFigures& f = monitor_.figures();
    EXPECT_EQ(f.answered, 2U);
    EXPECT_EQ(f.failed, 2U);
    EXPECT_EQ(f.pending, 5U);
    EXPECT_EQ(f.lastAnswer, answeredAt);
    EXPECT_EQ(f.lastCycle, wall_.value);
    EXPECT_FALSE(f.databaseUp);
    EXPECT_FALSE(f.failing);
}

TEST(HealthTextTest, TimesSpansAndOneLineErrors) {
    using namespace std::chrono;
    EXPECT_EQ(utcText(sys_days{year{2027} / 1 / 2} + 3h + 4min + 5s + 900ms),
              "2027-01-02 03:04:05 UTC");
    EXPECT_EQ(spanText(0s), "0 s");
    EXPECT_EQ(spanText(59s), "59 s");
    EXPECT_EQ(spanText(903s), "15 min 3 s");
    EXPECT_EQ(spanText(7500s), "2 h 05 min");
    EXPECT_EQ(oneLine("a\nb\tc"), "a b c");
    // "é" is two bytes: a cut inside it drops the whole character.
    EXPECT_EQ(oneLine("abcé", 4), "abc...");
    EXPECT_EQ(oneLine("abcé", 5), "abcé");
}

}  // namespace
}  // namespace svcw::test
