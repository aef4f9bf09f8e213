// What the service tells outside after each cycle, over fakes of the service manager, the event
// log, the activity log and the metrics folder: one status line a cycle, each change of health
// once, the metrics file, and a metrics folder that refuses the file told once a start.

#include <gtest/gtest.h>

#include <sstream>

#include "ServiceFakes.h"
#include "service/HealthReporting.h"
#include "service/HealthTexts.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Drives HealthReporting through made-up cycle reports and checks what reaches each fake: status
// texts, events, activity log lines and the metrics file. The fixture's cycles() moves a monotonic
// and a wall clock on together by 6 s before each report, so every expected time follows from the
// number of cycles, counted from 05:00:00. The tests at the end leave the fixture aside and check
// the reading of the settings and the exact wording of the metrics and of the status line.
class FakeWallClock final : public WallClock {
  public:
    // 2026-12-18 05:00:00 UTC.
    WallTime value{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 5h};
    WallTime now() const override { return value; }
};

// A cycle that reached the database and saw the table, but whose one look-up failed: trouble with
// the web service, not with the database.
CycleReport failed() {
    CycleReport r;
    r.failed = 1;
    r.tableSeen = true;
    r.pending = 2;
    r.databaseReached = true;
    r.lastError = "HTTP 503";
    return r;
}

// One pending request is left after the answer, and it is the one without a chassis, so the status
// line shows 1 in both places.
CycleReport answered() {
    CycleReport r;
    r.answered = 1;
    r.tableSeen = true;
    r.pending = 1;
    r.withoutChassis = 1;
    r.databaseReached = true;
    return r;
}

class HealthReportingTest : public ::testing::Test {
  protected:
    HealthReportingTest() { log_.lastLogAtivo = true; }

    // Each call stands for one start of the service: what has already been told is remembered in
    // the returned object, while the fakes keep collecting across several of them.
    std::unique_ptr<HealthReporting> make(const std::string& metricsDir) {
        return std::make_unique<HealthReporting>(HealthSettings{60s, metricsDir}, steady_, wall_,
                                                 status_, events_, "SrvTavro", log_, folders_);
    }
    void cycles(HealthReporting& h, const CycleReport& r, int n) {
        for (int i = 0; i < n; ++i) {
            // The clocks move before the report, so the first cycle of a test ends at 05:00:06.
            // The monotonic clock measures the alert period and the wall clock gives the times in
            // the texts; both must take the same step for the two to agree.
            steady_.advance(6s);
            wall_.value += 6s;
            h.cycleEnded(r);
        }
    }

    FakeMonotonicClock steady_;
    FakeWallClock wall_;
    FakeStatus status_;
    FakeEvents events_;
    FakeDataModule log_;
    FakeFolders folders_;
};

TEST_F(HealthReportingTest, StatusEveryCycleEachChangeOnceToEventsAndLog) {
    auto h = make("");
    cycles(*h, answered(), 1);
    // The failures run from 05:00:12 to 05:03:06. The change to failing comes at 05:01:12, with
    // the eleventh of them, 60 s after the first.
    cycles(*h, failed(), 30);  // 180 s of failures, alert after 60 s
    cycles(*h, answered(), 2);

    // One text for each cycle: 1 + 30 + 2.
    EXPECT_EQ(status_.texts.size(), 33U);
    EXPECT_EQ(status_.texts.front(),
              "1 pending (0 waiting for a retry, 1 without a chassis), 1 answered since start, "
              "last answer 2026-12-18 05:00:06 UTC");
    // Index 29 is the 29th failed cycle, well past the alert. The time shown is that of the first
    // failure, not of the change to failing, and the pending counts come from the latest report,
    // while the answered count runs on from the start.
    EXPECT_EQ(status_.texts[29],
              "FAILING since 2026-12-18 05:00:12 UTC: HTTP 503; 2 pending (0 waiting for a "
              "retry, 0 without a chassis), 1 answered since start, last answer 2026-12-18 "
              "05:00:06 UTC");
    // The text opens with the counts again, so the FAILING part is gone once a look-up has been
    // answered.
    EXPECT_EQ(status_.texts.back().rfind("1 pending", 0), 0U) << status_.texts.back();

    ASSERT_EQ(events_.kinds,
              (std::vector<EventKind>{EventKind::HealthFailing, EventKind::HealthRestored}));
    EXPECT_EQ(events_.records[0].first, "SrvTavro");
    EXPECT_EQ(events_.records[0].second.rfind("Every recall look-up has failed since", 0), 0U);
    // From the first failure at 05:00:12 to the answer at 05:03:12 is 180 s, hence 3 min.
    EXPECT_EQ(events_.records[1].second.rfind("Recall look-ups healthy again after 3 min", 0), 0U)
        << events_.records[1].second;
    // The activity log gets the same texts as the event log, in the same order, and nothing for
    // the cycles that change nothing.
    EXPECT_EQ(log_.logLines,
              (std::vector<std::string>{events_.records[0].second, events_.records[1].second}));
    EXPECT_TRUE(folders_.written.empty()) << "no metrics folder, no file";
}

TEST_F(HealthReportingTest, MetricsFileAfterEveryCycle) {
    auto h = make("/metrics");
    cycles(*h, answered(), 3);
    // The same path three times: the file is written anew after each cycle, not only when a figure
    // changes.
    EXPECT_EQ(folders_.written, std::vector<std::string>(3, "/metrics/svcwstavro.prom"));
    // The figures after the last cycle must give the very bytes last written, so the file may not
    // lag a cycle behind.
    EXPECT_EQ(folders_.lastBytes, metricsText(h->figures()));
}

// A folder that refuses the file: one event and one log line for the whole start, the cycles
// and the status line go on; the file comes once the folder takes it again.
TEST_F(HealthReportingTest, RefusedMetricsFolderIsToldOnceAStart) {
    folders_.refusal = "rename: /metrics/svcwstavro.prom: Permission denied";
    auto h = make("/metrics");
    cycles(*h, answered(), 20);
    // All the cycles here are answered, so no health event mixes in and the only one is about the
    // folder, although twenty writes were refused.
    ASSERT_EQ(events_.kinds, std::vector<EventKind>{EventKind::MetricsUnwritable});
    EXPECT_EQ(events_.records[0].second,
              "Metrics file not written (told once until the next start): rename: "
              "/metrics/svcwstavro.prom: Permission denied");
    EXPECT_EQ(log_.logLines, std::vector<std::string>{events_.records[0].second});
    EXPECT_EQ(status_.texts.size(), 20U);

    folders_.refusal.clear();
    cycles(*h, answered(), 1);
    // The fake lists only writes it accepted: the twenty refused ones are missing and this first
    // accepted one makes 1.
    EXPECT_EQ(folders_.written.size(), 1U);

    // A new start tells it again.
    folders_.refusal = "gone";
    // A second object over the same fakes. Its five refused writes add one event to the one
    // already there, which makes 2.
    auto restarted = make("/metrics");
    cycles(*restarted, answered(), 5);
    EXPECT_EQ(events_.kinds.size(), 2U);
}

// Both ends of the range are tried from either side: 30 and 604800 are kept, 29 and 604801 give
// 900. A number with anything around it is refused whole, so " 60" does not count as 60 although
// 60 is in range.
TEST(HealthSettingsTest, AlertAfterSecOutOfRangeOrUnreadableGivesTheDefaultWithOneLine) {
    const struct {
        const char* stored;  // nullptr: absent
        long long seconds;
        bool complaint;
        const char* why;
    } cases[] = {
        {nullptr, 900, false, ""},
        {"", 900, false, ""},
        {"30", 30, false, ""},
        {"604800", 604800, false, ""},
        {"29", 900, true, "is out of range"},
        {"604801", 900, true, "is out of range"},
        {"-60", 900, true, "is out of range"},
        {"15m", 900, true, "is not a whole number"},
        {" 60", 900, true, "is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored == nullptr ? "absent" : c.stored);
        FakeSettings settings;
        // An absent value is left out of the map altogether, which keeps it apart from one stored
        // empty.
        if (c.stored != nullptr) settings.values["AlertAfterSec"] = c.stored;
        settings.values["MetricsDir"] = "/var/lib/prometheus/node-exporter";
        // Filled beforehand, so the rows without a complaint also show that readHealthSettings
        // empties the text instead of leaving it alone.
        std::string complaint = "left over";
        const HealthSettings h = readHealthSettings(settings, complaint);
        EXPECT_EQ(h.alertAfter.count(), c.seconds);
        // A refused AlertAfterSec does not affect the other setting, which is read in every row.
        EXPECT_EQ(h.metricsDir, "/var/lib/prometheus/node-exporter");
        if (c.complaint) {
            EXPECT_EQ(complaint, std::string("AlertAfterSec \"") + c.stored + "\" " + c.why +
                                     " (from 30 s to 604800 s): using 900 s");
        } else {
            EXPECT_EQ(complaint, "");
        }
    }
}

// The file a collector reads: each metric's HELP and TYPE before its samples, exactly these
// series, Unix seconds, a line end at the end.
TEST(HealthTextsTest, MetricsTextHasEveryMetricWithHelpAndType) {
    // The five counts all differ, so a value printed under the wrong metric shows up. lastAnswer
    // and failing stay unset and must still appear, as 0.
    HealthFigures f;
    f.answered = 12;
    f.failed = 3;
    f.pending = 4;
    f.waitingRetry = 2;
    f.withoutChassis = 1;
    f.databaseUp = true;
    // This is 2026-12-18 05:00:00 UTC in Unix seconds.
    f.lastCycle = WallTime(std::chrono::seconds(1'797'570'000));
    // Compared from the first sample to the very end, so an extra series, another order or a
    // missing last line end fails the test. The two header lines before that sample are cut off
    // here; the check after this one looks at how they begin.
    EXPECT_EQ(metricsText(f).substr(metricsText(f).find("svcwstavro_lookups_total{")),
              "svcwstavro_lookups_total{outcome=\"answered\"} 12\n"
              "svcwstavro_lookups_total{outcome=\"failed\"} 3\n"
              "# HELP svcwstavro_requests_pending Pending requests in INT_CHAMADA_RECALL at the "
              "last cycle's look at the table.\n"
              "# TYPE svcwstavro_requests_pending gauge\n"
              "svcwstavro_requests_pending 4\n"
              "# HELP svcwstavro_requests_waiting_retry Pending requests waiting for a retry "
              "after a failed look-up.\n"
              "# TYPE svcwstavro_requests_waiting_retry gauge\n"
              "svcwstavro_requests_waiting_retry 2\n"
              "# HELP svcwstavro_requests_without_chassis Pending requests without a chassis, "
              "which are never sent.\n"
              "# TYPE svcwstavro_requests_without_chassis gauge\n"
              "svcwstavro_requests_without_chassis 1\n"
              "# HELP svcwstavro_last_success_timestamp_seconds Unix time of the last answered "
              "look-up; 0 when none since the start.\n"
              "# TYPE svcwstavro_last_success_timestamp_seconds gauge\n"
              "svcwstavro_last_success_timestamp_seconds 0\n"
              "# HELP svcwstavro_last_cycle_timestamp_seconds Unix time at which the last recall "
              "cycle ended.\n"
              "# TYPE svcwstavro_last_cycle_timestamp_seconds gauge\n"
              "svcwstavro_last_cycle_timestamp_seconds 1797570000\n"
              "# HELP svcwstavro_database_up 1 when the last cycle reached the database.\n"
              "# TYPE svcwstavro_database_up gauge\n"
              "svcwstavro_database_up 1\n"
              "# HELP svcwstavro_failing 1 while the service is failing: requests pending and "
              "every look-up failing, or the database out of reach, for the alert period.\n"
              "# TYPE svcwstavro_failing gauge\n"
              "svcwstavro_failing 0\n");
    EXPECT_EQ(metricsText(f).rfind("# HELP svcwstavro_lookups_total ", 0), 0U);
}

TEST(HealthTextsTest, StatusLineWithoutAnswerAndWithoutDatabase) {
    // databaseUp and lastAnswer keep their initial values, which bring out both endings: no answer
    // yet, and the database not reached. The line does not begin with FAILING, because failing is
    // not set either.
    HealthFigures f;
    f.pending = 2;
    f.waitingRetry = 2;
    EXPECT_EQ(statusLine(f),
              "2 pending (2 waiting for a retry, 0 without a chassis), 0 answered since start, "
              "no answer yet; database not reached");
}

}  // namespace
}  // namespace svcw::test
