// Round trips to a database server per request of the cycle, counted by a relay between the
// client library and the server: with its statements kept prepared on the connection and each
// taking effect as it ends, a request costs the server one round trip per statement, and at
// most one more. The lower bound shows that the relay carried the cycle's statements: a profile
// that went around it would count nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "CountingRelay.h"
#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "recall/UComum.h"
#include "util/Text.h"

namespace svcw::test {
namespace {

// Where the test Firebird server listens (scripts/services.d/firebird.sh).
constexpr int kFirebirdPort = 3050;

// The ODBC attribute's value in a connection string ("" when it has none). Split by hand:
// std::regex draws a false -Wmaybe-uninitialized from GCC 12 in the sanitizer build.
std::string attribute(std::string_view connect, std::string_view name) {
    while (!connect.empty()) {
        const std::size_t end = std::min(connect.find(';'), connect.size());
        const std::string_view part = connect.substr(0, end);
        const std::size_t eq = part.find('=');
        if (eq != std::string_view::npos && equalsIgnoreCase(part.substr(0, eq), name))
            return std::string(part.substr(eq + 1));
        connect.remove_prefix(std::min(end + 1, connect.size()));
    }
    return "";
}

class DatabaseRoundTripTest : public ::testing::TestWithParam<Backend> {};

TEST_P(DatabaseRoundTripTest, CycleCostsOneRoundTripPerStatementAndAtMostOneMore) {
    ModuleFixture fx;
    TestDatabase db(GetParam(), fx.dir());
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    RecallPeer::Options options;
    options.autoCampaigns = 5;
    RecallPeer peer(options);

    std::unique_ptr<CountingRelay> relay;
    std::string database = db.database;
    std::string driversFile = db.driversFile;
    if (GetParam() == Backend::firebirdServer) {
        relay = std::make_unique<CountingRelay>(kFirebirdPort);
        database = "127.0.0.1/" + std::to_string(relay->port()) + ":" +
                   db.database.substr(db.database.find(':') + 1);
    } else {
        // The PostgreSQL server takes no TCP connection: the relay listens on TCP for the
        // driver and reaches the server's Unix socket.
        const std::string server = std::getenv("SVCWSTAVRO_TEST_PG_ODBC");
        relay = std::make_unique<CountingRelay>(attribute(server, "Servername") + "/.s.PGSQL." +
                                                attribute(server, "Port"));
        driversFile = fx.dir().file("relay-drivers.conf");
        writeFile(driversFile,
                  "[DevartSQLServer]\nbackend = odbc\nconnect = DRIVER={PostgreSQL Unicode};"
                  "Servername=127.0.0.1;Port=" +
                      std::to_string(relay->port()) + ";UID=" + attribute(server, "UID") +
                      ";Database=${DataBase}\n");
    }
    TdmSvTavro& dm = fx.make(peer.url(), driversFile);
    ASSERT_TRUE(dm.ConectaBanco(db.banco, db.host, database, db.user, db.password))
        << dm.errorMessage();
    // A first request prepares the cycle's statements on the connection.
    db.addRequest("WARM");
    dm.ConsultaRecall();
    ASSERT_EQ(db.status("WARM"), (std::vector<std::optional<std::string>>{"S"}));

    constexpr int kRequests = 20;
    for (int i = 0; i < kRequests; ++i) db.addRequest("CH" + std::to_string(i));
    relay->reset();
    dm.ConsultaRecall();
    const long roundTrips = relay->roundTrips();

    ASSERT_EQ(db.campaigns("CH19").size(), 5U);
    ASSERT_EQ(db.status("CH19"), (std::vector<std::optional<std::string>>{"S"}));
    // Per request the select of pending requests, the delete, five inserts and the update;
    // the cycle ends with one more select, which finds none.
    constexpr int kStatementsPerRequest = 8;
    EXPECT_GE(roundTrips, kRequests * kStatementsPerRequest)
        << roundTrips << " round trips for " << kRequests << " requests";
    EXPECT_LE(roundTrips, kRequests * (kStatementsPerRequest + 1))
        << roundTrips << " round trips for " << kRequests << " requests";
    RecordProperty("round_trips_per_request", std::to_string(double(roundTrips) / kRequests));
    std::cout << "round trips: " << roundTrips << " for " << kRequests << " requests\n";
}

INSTANTIATE_TEST_SUITE_P(Servers, DatabaseRoundTripTest,
                         ::testing::Values(Backend::firebirdServer, Backend::OdbcPostgres),
                         [](const auto& param) { return backendName(param.param); });

}  // namespace
}  // namespace svcw::test
