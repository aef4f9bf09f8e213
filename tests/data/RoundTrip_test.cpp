// Round trips to a database server per request of the cycle, counted by a relay between the
// client library and the server: with its statements kept prepared on the connection and each
// taking effect as it ends, a request costs the server one round trip per statement, and at
// most one more.

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "CountingRelay.h"
#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

// Where the test Firebird server listens (scripts/services.d/firebird.sh).
constexpr int kFirebirdPort = 3050;

TEST(DatabaseRoundTripTest, CycleOnTheFirebirdServerCostsAtMostOneRoundTripMoreThanItsStatements) {
    ModuleFixture fx;
    TestDatabase db(Backend::FirebirdServer, fx.dir());
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    RecallPeer::Options options;
    options.autoCampaigns = 5;
    RecallPeer peer(options);
    CountingRelay relay(kFirebirdPort);

    TdmSvTavro& dm = fx.dm();
    dm.mConsulta->setIdEndWeb(peer.url());
    dm.sqlConexao.DriversFile = db.driversFile;
    const std::string file = db.database.substr(db.database.find(':') + 1);
    ASSERT_TRUE(dm.ConectaBanco(db.banco, db.host,
                                "127.0.0.1/" + std::to_string(relay.port()) + ":" + file, db.user,
                                db.password))
        << dm.sPbErroMsg;
    // A first request prepares the cycle's statements on the connection.
    db.AddRequest("WARM");
    dm.ConsultaRecall();

    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) db.AddRequest("CH" + std::to_string(i));
    relay.Reset();
    dm.ConsultaRecall();
    const long roundTrips = relay.RoundTrips();

    ASSERT_EQ(db.Campaigns("CH19").size(), 5U);
    ASSERT_EQ(db.Status("CH19"), (std::vector<std::optional<std::string>>{"S"}));
    // Per request the select of pending requests, the delete, five inserts and the update;
    // the cycle ends with one more select, which finds none.
    constexpr int kStatementsPerRequest = 8;
    EXPECT_LE(roundTrips, kRequests * (kStatementsPerRequest + 1))
        << roundTrips << " round trips for " << kRequests << " requests";
    RecordProperty("round_trips_per_request", std::to_string(double(roundTrips) / kRequests));
    std::cout << "round trips: " << roundTrips << " for " << kRequests << " requests\n";
}

}  // namespace
}  // namespace svcw::test
