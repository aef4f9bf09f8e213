// A request whose look-up or update fails, first in the table, with a good request behind it:
// on real databases, the failed one keeps what the failure rules say, the good one is served in
// the next cycle, and the failed one is tried again once its retry is due. The retry waits run
// on the module's clock, which the test moves.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>

#include "FakeMonotonicClock.h"
#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// The first retry wait the manual page gives.
constexpr auto kFirstRetry = 30s;

PeerResponse campaigns(const std::vector<std::string>& grupos, const std::string& flag) {
    std::string xml;
    for (const auto& g : grupos)
        xml += "<item><frase>F " + g +
               "</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo><status>A</status><grupo>" + g +
               "</grupo><dsRetorno>OK</dsRetorno><flagRetorno>" + flag + "</flagRetorno></item>";
    PeerResponse r;
    r.body = recallResponse(xml);
    return r;
}

PeerResponse fault() {
    PeerResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = soapFault("soapenv:Server", "chassi rejeitado");
    return r;
}

PeerResponse unavailable() {
    PeerResponse r;
    r.status = 503;
    r.reason = "Service Unavailable";
    r.contentType = "text/html";
    r.body = "<html>busy</html>";
    return r;
}

// The dealer's campaign code column narrower than the codes the web service sends.
void narrowCampanha(const TestDatabase& db) {
    db.exec("drop table INT_RECALL_VEICULO");
    db.exec(
        "create table INT_RECALL_VEICULO (CHASSI varchar(40), CAMPANHA varchar(6), "
        "DESCR_CAMPANHA varchar(400), STATUS varchar(4))");
}

// Oracle stores the empty text as NULL; a trigger does the same to the flag here.
void emptyFlagIsNull(const TestDatabase& db) {
    db.exec(
        "create function EMPTY_IS_NULL() returns trigger language plpgsql as $$ begin "
        "if NEW.STATUS_CONSISTENCIA = '' then NEW.STATUS_CONSISTENCIA = null; end if; "
        "return NEW; end $$");
    db.exec(
        "create trigger EMPTY_IS_NULL before update on INT_CHAMADA_RECALL for each row "
        "execute function EMPTY_IS_NULL()");
}

Row campaignRow(const std::string& g) {
    return {g, "F " + g, "A"};
}

struct Case {
    const char* name;
    Backend backend;
    std::function<void(const TestDatabase&)> prepare;
    PeerResponse badAnswer;
    const char* error;         // part of the failed cycle's error
    std::vector<Row> badRows;  // BAD's campaigns after the failure
    // The flag of GOOD's answer. An empty one, where the database stores it as NULL, leaves
    // GOOD pending: it is asked once per cycle, and again with BAD once BAD's retry is due.
    std::string goodFlag = "S";
};

const std::vector<Row> kOld{{"OLD", std::nullopt, std::nullopt}};

std::vector<Case> cases() {
    return {
        // A failed call changes nothing.
        {"FaultOnSqlite", Backend::Sqlite, nullptr, fault(), "chassi rejeitado", kOld},
        {"UnavailableOnFirebirdServer", Backend::firebirdServer, nullptr, unavailable(),
         "Service Unavailable (503)", kOld},
        {"FaultOnPostgresStoringTheEmptyFlagAsNull", Backend::OdbcPostgres, emptyFlagIsNull,
         fault(), "chassi rejeitado", kOld, ""},
        // A failed update leaves what the statements before it did.
        {"TruncatedCampaignOnFirebirdServer",
         Backend::firebirdServer,
         narrowCampanha,
         campaigns({"G1", "G-TOO-LONG"}, "S"),
         "too long",
         {campaignRow("G1")}},
        {"TruncatedCampaignOnPostgres",
         Backend::OdbcPostgres,
         narrowCampanha,
         campaigns({"G1", "G-TOO-LONG"}, "S"),
         "value too long",
         {campaignRow("G1")}},
    };
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FailedRequestTest : public ::testing::TestWithParam<Case> {};

TEST_P(FailedRequestTest, IsPassedOverWhileTheNextIsServedAndTriedAgainWhenDue) {
    const Case& c = GetParam();
    FakeMonotonicClock clock;
    ModuleFixture fx(clock);
    TestDatabase db(c.backend, fx.dir());
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    if (c.prepare) c.prepare(db);
    db.exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('BAD', 'OLD')");
    db.addRequest("BAD");
    db.addRequest("GOOD");
    RecallPeer peer;
    TdmSvTavro& dm = fx.make(peer.url(), db.driversFile);
    dm.setRetryDelays({kFirstRetry, 1min});
    ASSERT_TRUE(dm.ConectaBanco(db.banco, db.host, db.database, db.user, db.password))
        << dm.errorMessage();
    const auto pending = std::vector<std::optional<std::string>>{std::nullopt};
    const bool goodStaysPending = c.goodFlag.empty();
    const auto goodAfterItsAnswer =
        goodStaysPending ? pending : std::vector<std::optional<std::string>>{c.goodFlag};

    // 1. The failure ends the cycle with its error.
    peer.push(c.badAnswer);
    try {
        dm.ConsultaRecall();
        ADD_FAILURE() << "the cycle did not fail";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
    ASSERT_EQ(peer.requests().size(), 1U);
    EXPECT_EQ(db.campaigns("BAD"), c.badRows);
    EXPECT_EQ(db.status("BAD"), pending);
    EXPECT_EQ(db.status("GOOD"), pending);

    // 2. The next cycle, just before the retry is due, passes over the failed request and
    // serves the one behind it.
    clock.advance(kFirstRetry - 1ms);
    fx.clearLog();
    peer.push(campaigns({"G2"}, c.goodFlag));
    dm.ConsultaRecall();
    ASSERT_EQ(peer.requests().size(), 2U);
    EXPECT_NE(peer.requests()[1].body.find(">GOOD<"), std::string::npos);
    EXPECT_EQ(db.campaigns("GOOD"), (std::vector<Row>{campaignRow("G2")}));
    EXPECT_EQ(db.status("GOOD"), goodAfterItsAnswer);
    EXPECT_EQ(db.campaigns("BAD"), c.badRows);
    EXPECT_EQ(db.status("BAD"), pending);
    const auto log = fx.logMessages();
    ASSERT_GE(log.size(), 3U);
    EXPECT_EQ(log[1].rfind("Consultas adiadas após falha: BAD (até ", 0), 0U) << log[1];
    EXPECT_EQ(log.back(), "Nenhuma Consulta pendente a atender agora");

    // 3. Once its retry is due it is asked again, and a good answer replaces what the failed
    // attempt left; a request still pending is asked again in the same cycle.
    clock.advance(1ms);
    peer.push(campaigns({"G3"}, "N"));
    if (goodStaysPending) peer.push(campaigns({"G4"}, "S"));
    dm.ConsultaRecall();
    ASSERT_EQ(peer.requests().size(), goodStaysPending ? 4U : 3U);
    EXPECT_NE(peer.requests()[2].body.find(">BAD<"), std::string::npos);
    EXPECT_EQ(db.campaigns("BAD"), (std::vector<Row>{campaignRow("G3")}));
    EXPECT_EQ(db.status("BAD"), (std::vector<std::optional<std::string>>{"N"}));
    if (goodStaysPending) {
        EXPECT_NE(peer.requests()[3].body.find(">GOOD<"), std::string::npos);
        EXPECT_EQ(db.status("GOOD"), (std::vector<std::optional<std::string>>{"S"}));
    }
    EXPECT_EQ(fx.logMessages().back(), "Nenhuma Consulta pendente encontrada");
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRequestTest, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace svcw::test
