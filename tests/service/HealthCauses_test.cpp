// The causes a service fails for, each made real: the recall web service refusing connections,
// answering every call with a fault, and the Firebird server stopped during the run. Real cycles
// of a real data module feed the health reporting; one fake monotonic clock, moved on by the
// spacing of the cycles, stands for both the retry waits and the alert period, so that a long
// spell of failures takes a moment. Each cause is reported once as failing, however many cycles
// fail, and its end once as healthy again.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>

#include "FakeMonotonicClock.h"
#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "ServiceFakes.h"
#include "TestDatabases.h"
#include "recall/UComum.h"
#include "service/HealthReporting.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

class FakeWallClock final : public WallClock {
  public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
};

// A local port with nothing listening on it.
int closedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

PeerResponse fault() {
    PeerResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = soapFault("soapenv:Server", "recall backend down");
    return r;
}

void firebirdServer(const char* word) {
    runCommand(std::string("bash '") + std::getenv("SVCWSTAVRO_TEST_FB_CONTROL") + "' " + word);
}

struct Cause {
    const char* name;
    Backend backend;
    std::function<void(TdmSvTavro&, RecallPeer&)> breakIt;
    std::function<void(TdmSvTavro&, RecallPeer&)> mend;
    const char* failingText;  // the start of the failing change's text
    const char* lastError;    // a part of the error it names
};

void PrintTo(const Cause& c, std::ostream* out) {
    *out << c.name;
}

class HealthCauseTest : public ::testing::TestWithParam<Cause> {};

TEST_P(HealthCauseTest, FailingReportedOnceAndTheRecoveryOnce) {
    const Cause& c = GetParam();
    if (c.backend == Backend::firebirdServer &&
        std::getenv("SVCWSTAVRO_TEST_FB_CONTROL") == nullptr)
        GTEST_SKIP() << "no Firebird server control";
    FakeMonotonicClock clock;
    ModuleFixture fx(clock);
    TestDatabase db(c.backend, fx.dir());
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    db.addRequest("CH1");
    db.addRequest("CH2");
    RecallPeer peer;
    TdmSvTavro& dm = fx.make(peer.url(), db.driversFile);
    ASSERT_TRUE(dm.ConectaBanco(db.banco, db.host, db.database, db.user, db.password))
        << dm.errorMessage();

    FakeWallClock wall;
    FakeStatus status;
    FakeEvents events;
    FakeDataModule log;
    FakeFolders folders;
    HealthReporting health({30s, ""}, clock, wall, status, events, "SrvTavro", log, folders);
    auto cycle = [&] {
        CycleReport report;
        try {
            dm.ConsultaRecall(report);
        } catch (const std::exception&) {
            // The timer handler's business; the report holds it.
        }
        health.cycleEnded(report);
        clock.advance(6s);  // a failed cycle's spacing
    };

    // Whatever happens from here, the cause is mended at the end: the Firebird server above all,
    // which the other database tests share.
    struct Mend {
        std::function<void()> mend;
        ~Mend() {
            if (mend) mend();
        }
    } mendAtEnd{[&] { c.mend(dm, peer); }};
    c.breakIt(dm, peer);
    // Two minutes of failures, retries due every 30 s (the first wait).
    for (int i = 0; i < 20; ++i) cycle();
    ASSERT_EQ(events.kinds, std::vector<EventKind>{EventKind::HealthFailing})
        << "log: " << ::testing::PrintToString(log.logLines);
    EXPECT_EQ(events.records[0].second.rfind(c.failingText, 0), 0U) << events.records[0].second;
    EXPECT_NE(events.records[0].second.find(c.lastError), std::string::npos)
        << events.records[0].second;
    EXPECT_TRUE(health.figures().failing);
    EXPECT_EQ(status.texts.back().rfind("FAILING since ", 0), 0U) << status.texts.back();

    std::exchange(mendAtEnd.mend, nullptr)();
    // Until both requests are answered: the failed ones are asked again when their retries are
    // due; a server started again may take a moment to listen.
    for (int i = 0; i < 120 && db.status("CH2") != std::vector<std::optional<std::string>>{"S"};
         ++i) {
        cycle();
        if (i >= 10) std::this_thread::sleep_for(250ms);
    }
    cycle();
    EXPECT_EQ(db.status("CH1"), (std::vector<std::optional<std::string>>{"S"}));
    ASSERT_EQ(events.kinds,
              (std::vector<EventKind>{EventKind::HealthFailing, EventKind::HealthRestored}));
    EXPECT_EQ(events.records[1].second.rfind("Recall look-ups healthy again after ", 0), 0U)
        << events.records[1].second;
    EXPECT_FALSE(health.figures().failing);
    EXPECT_EQ(health.figures().pending, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, HealthCauseTest,
    ::testing::Values(Cause{"PeerRefusingConnections", Backend::Sqlite,
                            [](TdmSvTavro& dm, RecallPeer&) {
                                dm.recallQuery().setIdEndWeb(
                                    "http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
                            },
                            [](TdmSvTavro& dm, RecallPeer& peer) {
                                peer.autoAnswer(1);
                                dm.recallQuery().setIdEndWeb(peer.url());
                            },
                            "Every recall look-up has failed since ", "Couldn't connect to server"},
                      Cause{"FaultForEveryCall", Backend::Sqlite,
                            [](TdmSvTavro&, RecallPeer& peer) {
                                for (int i = 0; i < 40; ++i) peer.push(fault());
                            },
                            [](TdmSvTavro&, RecallPeer& peer) {
                                peer.clear();
                                peer.autoAnswer(1);
                            },
                            "Every recall look-up has failed since ", "recall backend down"},
                      // The server is shared with the other database tests: it is down for the
                      // failing cycles only, a moment.
                      Cause{"FirebirdServerStopped", Backend::firebirdServer,
                            [](TdmSvTavro&, RecallPeer& peer) {
                                peer.autoAnswer(1);
                                firebirdServer("stop");
                            },
                            [](TdmSvTavro&, RecallPeer&) { firebirdServer("start"); },
                            "The database cannot be reached since ", ""}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace svcw::test
