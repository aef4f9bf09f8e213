// Several look-ups in flight (MaxInFlight 4) on real databases against the local peer: answers
// that come back in another order than they were asked, a failure among them, an outage, a
// stop, and a chassis pending twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "recall/RecallSettings.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;
using Statuses = std::vector<std::optional<std::string>>;

const char* const kFirst = "Iniciando Consulta na tabela de pendendentes.[INT_CHAMADA_RECALL]";
const char* const kNone = "Nenhuma Consulta pendente encontrada";
const char* const kPreparing = "Preparando Consulta para o chassi ";

// The text of an element of a request body ("" when empty or absent).
std::string element(const std::string& body, const std::string& name) {
    const std::size_t open = body.find("<" + name);
    if (open == std::string::npos) return {};
    const std::size_t gt = body.find('>', open);
    if (body[gt - 1] == '/') return {};
    return body.substr(gt + 1, body.find("</", gt) - gt - 1);
}

// One campaign, G-<chassis>, flag S, answered after delay seconds.
PeerResponse answerFor(const std::string& chassis, double delay = 0) {
    PeerResponse r;
    r.body = recallResponse("<item><frase>F " + chassis +
                            "</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo><status>A</status>"
                            "<grupo>G-" +
                            chassis + "</grupo><dsRetorno>OK</dsRetorno><flagRetorno>S" +
                            "</flagRetorno></item>");
    r.delaySeconds = delay;
    r.forChassis = chassis;
    return r;
}

PeerResponse faultFor(const std::string& chassis, double delay = 0) {
    PeerResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = soapFault("soapenv:Server", "chassi rejeitado");
    r.delaySeconds = delay;
    r.forChassis = chassis;
    return r;
}

// The lines of one request whose answer held its one campaign, as a whole block.
std::vector<std::string> wholeBlock(const std::string& chassis) {
    return {kPreparing + chassis,
            "xml de Retorno: " + answerFor(chassis).body,
            "Consultou WebService",
            "preparabndo Atualização",
            "Limpou dados anteriores",
            "Obteve Retorno",
            "Preparando para atualizar. Campanha [G-" + chassis + "]. Frase [F " + chassis +
                "]. Status [A]"};
}

// The chassis of the blocks in the log, in the order they were written; each block must be the
// whole block of its chassis, with nothing of another request inside it. The block of a failed
// chassis ends with the fault it received (its error leaves with the cycle).
std::vector<std::string> blocksInOrder(const std::vector<std::string>& log,
                                       const std::set<std::string>& failed = {}) {
    std::vector<std::string> order;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].rfind(kPreparing, 0) != 0) continue;
        const std::string chassis = log[i].substr(std::string(kPreparing).size());
        const auto block =
            failed.count(chassis) != 0
                ? std::vector<std::string>{log[i], "xml de Retorno: " + faultFor(chassis).body}
                : wholeBlock(chassis);
        const std::vector<std::string> found(
            log.begin() + static_cast<std::ptrdiff_t>(i),
            log.begin() + static_cast<std::ptrdiff_t>(std::min(log.size(), i + block.size())));
        EXPECT_EQ(found, block) << "the block of " << chassis;
        order.push_back(chassis);
    }
    return order;
}

std::vector<Row> campaignOf(const std::string& chassis) {
    return {{"G-" + chassis, "F " + chassis, "A"}};
}

class InFlightTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), fx_.dir());
        if (!db_->available()) GTEST_SKIP() << db_->skipReason();
        make(settings());
    }
    DataModuleSettings settings() const {
        DataModuleSettings settings;
        settings.recall.endWeb = peer_.url();
        settings.recall.maxInFlight = 4;
        settings.driversFile = db_->driversFile;
        return settings;
    }
    // Makes the data module with these settings, writing the fixture's log, connected to the
    // test's database.
    void make(DataModuleSettings settings) {
        fx_.make(std::move(settings), true);
        ASSERT_TRUE(
            dm().ConectaBanco(db_->banco, db_->host, db_->database, db_->user, db_->password))
            << dm().errorMessage();
    }
    TdmSvTavro& dm() { return fx_.dm(); }

    // The chassis the peer was asked about, in the order the requests arrived.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : peer_.requests()) out.push_back(element(r.body, "chassi_placa"));
        return out;
    }
    // Runs a cycle that must fail; returns its error.
    std::string failingCycle() {
        try {
            dm().ConsultaRecall();
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "the cycle did not fail";
        return {};
    }

    ModuleFixture fx_;
    RecallPeer peer_;
    std::unique_ptr<TestDatabase> db_;
};

// A slow answer is overtaken by the ones asked after it: each is written when it arrives, with
// its own whole block, and the slow one's block comes last.
TEST_P(InFlightTest, AnswersInAnotherOrderAreEachWrittenWholeWhenTheyArrive) {
    const std::vector<std::string> chassis{"CH1", "CH2", "CH3", "CH4", "CH5"};
    for (const auto& c : chassis) {
        db_->addRequest(c, "DN-" + c, "KEY-" + c, "7");
        db_->exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values (:chassi, 'OLD')", {c});
        peer_.push(answerFor(c, c == "CH2" ? 2.0 : 0));
    }
    dm().ConsultaRecall();

    auto sortedAsked = asked();
    std::sort(sortedAsked.begin(), sortedAsked.end());
    EXPECT_EQ(sortedAsked, chassis);  // each once
    for (const auto& c : chassis) {
        EXPECT_EQ(db_->campaigns(c), campaignOf(c)) << c;
        EXPECT_EQ(db_->status(c), Statuses{"S"}) << c;
    }
    // Each request's own parameters went with its chassis.
    for (const auto& r : peer_.requests()) {
        const std::string c = element(r.body, "chassi_placa");
        EXPECT_EQ(element(r.body, "concessionaria"), "DN-" + c);
        EXPECT_EQ(element(r.body, "chaveAcesso"), "KEY-" + c);
    }
    const auto log = fx_.logMessages();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), kFirst);
    EXPECT_EQ(log.back(), kNone);
    const auto order = blocksInOrder(log);
    ASSERT_EQ(order.size(), 5U);
    EXPECT_EQ(order.back(), "CH2");
    EXPECT_EQ(log.size(), 2 + 5 * wholeBlock("CH1").size());
}

// A failed call among those in flight changes nothing for its chassis; the answers already in
// flight are written, no look-up starts after it, and the cycle ends with its error.
TEST_P(InFlightTest, FailureAmongThoseInFlightKeepsOnlyItsChassisPending) {
    for (const char* c : {"CH1", "BAD", "CH3", "CH4", "CH5"}) db_->addRequest(c);
    db_->exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('BAD', 'OLD')");
    peer_.push(answerFor("CH1"));
    peer_.push(faultFor("BAD"));
    peer_.push(answerFor("CH3", 1.0));  // still in flight when BAD fails
    peer_.push(answerFor("CH4"));
    peer_.push(answerFor("CH5"));

    EXPECT_NE(failingCycle().find("chassi rejeitado"), std::string::npos);
    auto sortedAsked = asked();  // BAD and CH3 went out together, in either order
    std::sort(sortedAsked.begin(), sortedAsked.end());
    EXPECT_EQ(sortedAsked, (std::vector<std::string>{"BAD", "CH1", "CH3"}));
    EXPECT_EQ(db_->campaigns("BAD"), (std::vector<Row>{{"OLD", std::nullopt, std::nullopt}}));
    EXPECT_EQ(db_->status("BAD"), Statuses{std::nullopt});
    EXPECT_EQ(db_->campaigns("CH3"), campaignOf("CH3"));
    EXPECT_EQ(db_->status("CH3"), Statuses{"S"});
    EXPECT_EQ(db_->status("CH4"), Statuses{std::nullopt});
    EXPECT_EQ(db_->status("CH5"), Statuses{std::nullopt});
    const auto log = fx_.logMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "preparabndo Atualização"), 2);  // CH1, CH3
    EXPECT_EQ(blocksInOrder(log, {"BAD"}), (std::vector<std::string>{"CH1", "BAD", "CH3"}));

    // The next cycle starts with one in flight again and serves the rest, BAD waiting.
    fx_.clearLog();
    dm().ConsultaRecall();
    EXPECT_EQ(db_->status("CH4"), Statuses{"S"});
    EXPECT_EQ(db_->status("CH5"), Statuses{"S"});
    EXPECT_EQ(db_->status("BAD"), Statuses{std::nullopt});
    EXPECT_EQ(peer_.requests().size(), 5U);
}

// While the web service is down every cycle makes one failing call, not four.
TEST_P(InFlightTest, OutageCostsOneFailingCallPerCycle) {
    for (int i = 0; i < 8; ++i) db_->addRequest("CH" + std::to_string(i));
    // No answer scripted: the peer refuses every call (503).
    for (int cycle = 1; cycle <= 3; ++cycle) {
        EXPECT_NE(failingCycle().find("503"), std::string::npos);
        EXPECT_EQ(peer_.requests().size(), static_cast<std::size_t>(cycle));
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(db_->status("CH" + std::to_string(i)), Statuses{std::nullopt});
}

// An option libcurl refuses while a look-up is prepared fails that look-up with the option's
// name: the cycle ends with it, nothing is asked, the request stays pending, and the log never
// says that nothing was pending. (No setting of the service reaches a refused value: this one
// is set by hand.)
TEST_P(InFlightTest, RefusedLibcurlOptionFailsTheLookUpWithItsName) {
    DataModuleSettings refused = settings();
    refused.recall.transport.maxRedirects = -2;  // libcurl takes -1 (no bound) and up
    make(std::move(refused));
    db_->addRequest("CH1");
    peer_.push(answerFor("CH1"));
    EXPECT_EQ(failingCycle(),
              "libcurl refused CURLOPT_MAXREDIRS: A libcurl function was given a bad argument");
    EXPECT_TRUE(peer_.requests().empty());
    EXPECT_EQ(db_->status("CH1"), Statuses{std::nullopt});
    const auto log = fx_.logMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), kNone), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), kPreparing + std::string("CH1")), 1);
}

// A stop while four look-ups are in flight starts no other and waits for the four, each
// written whole; the requests never asked stay pending.
TEST_P(InFlightTest, StopWithFourInFlightWritesEachWholeAndStartsNoOther) {
    for (int i = 1; i <= 10; ++i) {
        const std::string c = "CH" + std::to_string(i);
        db_->addRequest(c);
        const bool quick = i <= 3;  // they widen the cycle to four in flight
        peer_.push(answerFor(c, quick ? 0 : 3.0));
    }
    // As the service's stop does, once four slow look-ups are with the peer (joined however
    // the cycle ends).
    std::jthread stopper([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            if (peer_.requests().size() >= 7) {
                dm().interruptCycle(true);
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
    // The watchdog's feed: how many answers were written at each sign of life.
    std::set<long> writtenAtBeat;
    fx_.onCycleProgress = [&] {
        const auto log = fx_.logMessages();
        writtenAtBeat.insert(std::count(log.begin(), log.end(), "preparabndo Atualização"));
    };
    dm().ConsultaRecall();
    stopper.request_stop();
    stopper.join();
    dm().interruptCycle(false);
    fx_.onCycleProgress = nullptr;
    // While the stop waits, each answer written is a sign of life, the last one included.
    for (long written = 4; written <= 7; ++written) EXPECT_EQ(writtenAtBeat.count(written), 1U);

    const auto askedNow = asked();
    ASSERT_EQ(askedNow.size(), 7U);
    for (const auto& c : askedNow) {
        EXPECT_EQ(db_->campaigns(c), campaignOf(c)) << c;
        EXPECT_EQ(db_->status(c), Statuses{"S"}) << c;
    }
    for (int i = 8; i <= 10; ++i) {
        const std::string c = "CH" + std::to_string(i);
        EXPECT_TRUE(db_->campaigns(c).empty());
        EXPECT_EQ(db_->status(c), Statuses{std::nullopt}) << c;
    }
    const auto log = fx_.logMessages();
    EXPECT_EQ(blocksInOrder(log).size(), 7U);
    EXPECT_NE(log.back(), kNone);  // the cycle was stopped, not run out
}

// Two pending requests of one chassis seen by the same select: one call marks both.
TEST_P(InFlightTest, SameChassisPendingTwiceIsAskedOnce) {
    db_->addRequest("CH0");  // answered alone: the cycle then takes two at once
    db_->addRequest("CH1");
    db_->addRequest("CH1");
    db_->addRequest("CH2");
    for (const char* c : {"CH0", "CH1", "CH2"}) peer_.push(answerFor(c));
    dm().ConsultaRecall();
    auto sortedAsked = asked();
    std::sort(sortedAsked.begin(), sortedAsked.end());
    EXPECT_EQ(sortedAsked, (std::vector<std::string>{"CH0", "CH1", "CH2"}));
    EXPECT_EQ(db_->status("CH1"), (Statuses{"S", "S"}));
    EXPECT_EQ(db_->campaigns("CH1"), campaignOf("CH1"));
    EXPECT_EQ(fx_.logMessages().back(), kNone);
}

INSTANTIATE_TEST_SUITE_P(Backends, InFlightTest,
                         ::testing::Values(Backend::firebirdServer, Backend::OdbcPostgres,
                                           Backend::Sqlite),
                         [](const auto& p) { return backendName(p.param); });

}  // namespace
}  // namespace svcw::test
