// The service run as the process starts it (runService) over a real data module, a database and
// the local recall peer: what the service manager sees while the cycles work.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "RegistryFixture.h"
#include "ServiceFakes.h"
#include "TestDatabases.h"
#include "platform/posix/system/PosixFolderWriter.h"
#include "service/ServiceRun.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Stops the service once every request of the database has its flag.
class StopWhenAnswered final : public RequestSource {
  public:
    StopWhenAnswered(const TestDatabase& db, std::vector<std::string> chassis)
        : db_(db), chassis_(std::move(chassis)) {}
    ControlRequest wait() override {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (std::chrono::steady_clock::now() < deadline && !allAnswered())
            std::this_thread::sleep_for(50ms);
        return ControlRequest::Stop;
    }
    std::optional<ControlRequest> poll() override { return std::nullopt; }

  private:
    bool allAnswered() const {
        for (const auto& c : chassis_)
            if (db_.status(c) != std::vector<std::optional<std::string>>{"S"}) return false;
        return true;
    }
    const TestDatabase& db_;
    std::vector<std::string> chassis_;
};

// A cycle far longer than the watchdog's bound, of slow answers, keeps the watchdog fed: no two
// signs of life are further apart than the bound, from the start to the stop.
TEST(ServiceRunWatchdogTest, LongCycleOfSlowAnswersFeedsTheWatchdogWithinItsBound) {
    // Each answer takes 0.5 s and the cycle eight of them: a watchdog fed once a cycle sees a gap
    // of 4 s at least, far over the bound. Fed before each request, a gap is one answer and the
    // database's work: at most 0.61 s measured here (a load of 5 on two cores), and between
    // cycles the timer's wake-ups a quarter of the bound apart; the bound is four times those.
    constexpr auto kBound = 2500ms;
    constexpr double kAnswerSeconds = 0.5;
    ModuleFixture fx;
    TestDatabase db(Backend::Sqlite, fx.dir());
    const std::vector<std::string> chassis{"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"};
    for (const auto& c : chassis) db.addRequest(c);
    RecallPeer peer;
    for (const auto& c : chassis) {
        PeerResponse r;
        r.body = recallResponse(
            "<item><frase>F</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo><status>A</status>"
            "<grupo>G" +
            c + "</grupo><dsRetorno>OK</dsRetorno><flagRetorno>S</flagRetorno></item>");
        r.delaySeconds = kAnswerSeconds;
        peer.push(r);
    }

    RegistryFixture reg;
    reg.writeSettings("\"Banco\"=\"" + db.banco + "\"\r\n\"Database\"=\"" + db.database +
                      "\"\r\n\"Usuario\"=\"" + db.user + "\"\r\n\"DirLog\"=\"" +
                      reg.tmp.path().string() + "/\"\r\n\"LogAtivo\"=\"FALSE\"\r\n\"EndWeb\"=\"" +
                      peer.url() + "\"\r\n");
    DriverWithFile database(db.driversFile);
    FakeStatus status;
    status.watchdog = kBound;
    FakeEvents events;
    StopWhenAnswered requests(db, chassis);
    FakeFolders folders;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(runService(reg.MRegistro, {database, systemLog(), ModuleFixture::http()}, status,
                         events, requests, folders, "SrvTavro"),
              0);
    const auto end = std::chrono::steady_clock::now();

    ASSERT_EQ(peer.requests().size(), chassis.size()) << "the requests were not all served";
    for (const auto& e : events.records) ADD_FAILURE() << e.second;
    std::vector<SteadyTime> beats;
    {
        std::lock_guard lock(status.mutex);
        beats = status.keepAliveTimes;
    }
    ASSERT_FALSE(beats.empty());
    beats.insert(beats.begin(), start);
    beats.push_back(end);
    std::ostringstream gaps;
    auto longest = std::chrono::steady_clock::duration::zero();
    for (std::size_t i = 1; i < beats.size(); ++i) {
        const auto gap = beats[i] - beats[i - 1];
        longest = std::max(longest, gap);
        gaps << std::chrono::duration_cast<std::chrono::milliseconds>(gap).count() << " ";
    }
    EXPECT_LT(longest, kBound) << "gaps between signs of life (ms): " << gaps.str();
}

// Stops the service once the cycles have sent this many status lines.
class StopAfterCycles final : public RequestSource {
  public:
    StopAfterCycles(FakeStatus& status, std::size_t cycles) : status_(status), cycles_(cycles) {}
    ControlRequest wait() override {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(status_.mutex);
                if (status_.texts.size() >= cycles_) break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return ControlRequest::Stop;
    }
    std::optional<ControlRequest> poll() override { return std::nullopt; }

  private:
    FakeStatus& status_;
    std::size_t cycles_;
};

// Bad health settings: an AlertAfterSec that is no number gives the default with one log line at
// the start, and a metrics folder that is missing one log line and one event for the start,
// however many cycles follow; the cycles and their status lines go on.
TEST(ServiceRunHealthTest, BadHealthSettingsAreToldOnceAStart) {
    ModuleFixture fx;
    TestDatabase db(Backend::Sqlite, fx.dir());
    const std::string missing = fx.dir().file("no-metrics");
    RegistryFixture reg;
    reg.writeSettings("\"Banco\"=\"" + db.banco + "\"\r\n\"Database\"=\"" + db.database +
                      "\"\r\n\"Usuario\"=\"" + db.user + "\"\r\n\"DirLog\"=\"" +
                      fx.dir().path().string() + "/\"\r\n\"AlertAfterSec\"=\"15m\"\r\n" +
                      "\"MetricsDir\"=\"" + missing + "\"\r\n");
    DriverWithFile database(db.driversFile);
    FakeStatus status;
    FakeEvents events;
    posix::PosixFolderWriter folders;
    StopAfterCycles requests(status, 3);
    EXPECT_EQ(runService(reg.MRegistro, {database, systemLog(), ModuleFixture::http()}, status,
                         events, requests, folders, "SrvTavro"),
              0);

    EXPECT_GE(status.texts.size(), 3U);
    const std::string metricsLine =
        "Metrics file not written (told once until the next start): "
        "create temporary file: " +
        missing + "/.svcwstavro.prom.";
    ASSERT_EQ(events.kinds, std::vector<EventKind>{EventKind::MetricsUnwritable});
    EXPECT_EQ(events.records[0].second.rfind(metricsLine, 0), 0U) << events.records[0].second;
    const auto log = fx.logMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "AlertAfterSec \"15m\" is not a whole number (from 30 s to 604800 s): "
                         "using 900 s"),
              1);
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& l) { return l.rfind(metricsLine, 0) == 0; }),
              1);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
}  // namespace svcw::test
