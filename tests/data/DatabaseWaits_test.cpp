// Bounded waits on a database that another connection holds: each statement that waits too
// long fails with the driver's message, and the request it worked on stays as the failure
// rules of the cycle leave it.

#include <gtest/gtest.h>
#include <ibase.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "FirebirdRowLock.h"
#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "data/ConnectionString.h"
#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "data/DriverMap.h"
#include "recall/UComum.h"
#include "util/SettingsCatalogue.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the statement, expecting it to fail; returns the message and how long it took.
std::pair<std::string, Clock::duration> failure(TSQLDataSet& ds) {
    const auto start = Clock::now();
    try {
        ds.execSql();
    } catch (const EDatabaseError& e) {
        return {e.what(), Clock::now() - start};
    }
    ADD_FAILURE() << "the statement went through";
    return {"", Clock::now() - start};
}

// Another program reading the SQLite file: a select left open holds the database's read lock
// until the reader lets go.
class Reader {
  public:
    explicit Reader(const std::string& file)
        : session_(testDriver().open({"sqlite3", "db=" + quoteSqliteValue(file)}, DatabaseWaits{})),
          rows_(session_->query("select * from INT_CHAMADA_RECALL", {})) {
        EXPECT_TRUE(rows_->next());
    }
    void letGo() { rows_.reset(); }

  private:
    std::unique_ptr<DatabaseSession> session_;
    std::unique_ptr<DatabaseCursor> rows_;
};

TEST(SqliteBusyTimeoutTest, WriterWaitsForAReaderUpToItsBoundAndGoesThroughOnceTheReaderLetsGo) {
    TempDir dir;
    TestDatabase db(Backend::Sqlite, dir);
    db.addRequest("A");
    Reader reader(db.database);

    const auto writerWaiting = [&db](std::chrono::milliseconds bound) {
        DatabaseWaits waits;
        waits.busyTimeout = bound;
        auto writer = std::make_unique<TSQLConnection>(testDriver(), waits, db.driversFile);
        db.configure(*writer);
        return writer;
    };
    const char* const update =
        "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = :f where CHASSI = :c";
    {
        const auto writer = writerWaiting(500ms);
        TSQLDataSet ds("sdsAux", *writer);
        ds.CommandText = update;
        ds.Params = {"S", "A"};
        const auto [message, took] = failure(ds);
        EXPECT_NE(message.find("locked"), std::string::npos) << message;
        EXPECT_GE(took, 500ms);
        EXPECT_LT(took, 20s);
    }

    // Within a longer bound the statement waits for the reader and then goes through.
    const auto writer = writerWaiting(30s);
    TSQLDataSet ds("sdsAux", *writer);
    ds.CommandText = update;
    ds.Params = {"S", "A"};
    std::thread letGo([&reader] {
        std::this_thread::sleep_for(500ms);
        reader.letGo();
    });
    EXPECT_NO_THROW(ds.execSql());
    letGo.join();
    EXPECT_EQ(db.status("A"), (std::vector<std::optional<std::string>>{"S"}));
}

// The dealer-management application holds a request's row locked in a transaction it has not
// ended. Through ODBC the bound is the query time-out, shown on PostgreSQL, whose driver is the
// Debian one that honours it.
class RowLockedByAnotherConnectionTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), fx_.dir());
        if (!db_->available()) GTEST_SKIP() << db_->skipReason();
        DatabaseWaits waits;
        waits.lockTimeout = 3s;
        waits.queryTimeout = 3s;
        fx_.make(peer_.url(), db_->driversFile, waits);
        ASSERT_TRUE(
            fx_.dm().ConectaBanco(db_->banco, db_->host, db_->database, db_->user, db_->password))
            << fx_.dm().errorMessage();
    }

    // Holds CH1's row locked until release(): on Firebird in a transaction left open, through
    // ODBC in a session of its own through the driver, whose every statement commits, so there
    // one statement takes the lock and keeps it while it sleeps.
    void hold() {
        if (!odbc()) {
            firebirdLock_ =
                std::make_unique<FirebirdRowLock>(db_->database, db_->user, db_->password, "CH1");
            return;
        }
        TSQLConnection c(testDriver(), {}, db_->driversFile);
        db_->configure(c);
        DatabaseDriver& driver = testDriver();
        DriverMap map(driver.defaults());
        map.loadFile(db_->driversFile);
        holder_ = driver.open(map.resolve(c.effectiveDriverName(), c.Params), DatabaseWaits{});
        sleeper_ = std::thread([this] {
            holder_->execute(
                "select pg_sleep(10) from (select ID from INT_CHAMADA_RECALL where CHASSI = "
                "'CH1' for update) locked",
                {});
        });
        for (int i = 0; i < 100 && !odbcLockHeld(); ++i) std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(odbcLockHeld());
    }
    bool odbcLockHeld() const {
        return db_->query(
                      "select count(*) as N, 0 as N_ISNULL from pg_locks l join pg_class c "
                      "on c.oid = l.relation where c.relname = 'int_chamada_recall' and "
                      "l.mode = 'RowShareLock' and l.granted",
                      {}, {"N"})
                   .at(0)
                   .at(0) != "0";
    }
    void release() {
        if (sleeper_.joinable()) sleeper_.join();
        if (firebirdLock_) firebirdLock_->release();
        holder_.reset();
    }
    bool odbc() const { return GetParam() == Backend::OdbcPostgres; }

    ModuleFixture fx_;
    RecallPeer peer_;
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<DatabaseSession> holder_;
    std::unique_ptr<FirebirdRowLock> firebirdLock_;
    std::thread sleeper_;
};

PeerResponse answer(const std::string& flag) {
    PeerResponse r;
    r.body = recallResponse(
        "<item><frase>F</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo><status>A</status>"
        "<grupo>G1</grupo><dsRetorno>OK</dsRetorno><flagRetorno>" +
        flag + "</flagRetorno></item>");
    return r;
}

TEST_P(RowLockedByAnotherConnectionTest, UpdateFailsAfterTheLockBoundAndTheRequestStaysPending) {
    db_->addRequest("CH1");
    fx_.dm().setRetryDelays({0ms, 0ms});  // the failed request may be tried again at once
    hold();

    // Should the wait have no bound, the holder lets go after a while so that the test ends
    // (the ODBC holder's statement ends by itself).
    std::promise<void> cycleEnded;
    std::thread guard([this, ended = cycleEnded.get_future()] {
        if (ended.wait_for(30s) == std::future_status::timeout && !odbc()) firebirdLock_->release();
    });

    peer_.push(answer("S"));
    const auto start = Clock::now();
    std::string message;
    try {
        fx_.dm().ConsultaRecall();
        ADD_FAILURE() << "the cycle wrote over the lock";
    } catch (const EDatabaseError& e) {
        message = e.what();
    }
    const auto took = Clock::now() - start;
    cycleEnded.set_value();
    guard.join();
    // Firebird ends a wait that ran out of time as a lost update conflict; the PostgreSQL
    // driver cancels the statement.
    EXPECT_NE(message.find(odbc() ? "canceling statement due to statement timeout"
                                  : "update conflicts with concurrent update"),
              std::string::npos)
        << message;
    EXPECT_GE(took, 1500ms);  // it waited (both count the bound in whole seconds)...
    EXPECT_LT(took, 20s);     // ...and not much longer than the bound
    release();
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{std::nullopt}));

    // The connection is still good: with the lock gone the request is handled once its retry
    // is due (at once here).
    EXPECT_TRUE(fx_.dm().connection().connected());
    peer_.push(answer("S"));
    fx_.dm().ConsultaRecall();
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{"S"}));
    EXPECT_EQ(db_->campaigns("CH1").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(Backends, RowLockedByAnotherConnectionTest,
                         ::testing::Values(Backend::FirebirdEmbedded, Backend::firebirdServer,
                                           Backend::OdbcPostgres),
                         [](const auto& param) { return backendName(param.param); });

// Each database wait at the highest value its setting accepts reaches its driver whole: the
// session opens, a statement runs, and the driver reports the bound it was given. One more is
// out of the setting's range (SettingsValues_test), because here it fails: the Firebird server
// refuses the transaction, and SQLite's busy time-out and PostgreSQL's statement time-out, ints
// of milliseconds, become 0, no bound at all.
TEST(DatabaseWaitBoundsTest, EachWaitAtTheTopOfItsRangeReachesItsDriverWhole) {
    struct Case {
        Backend backend;
        std::string query;  // the bound as the driver reports it
        std::string column;
        std::string expected;
    };
    const long long busy = setting::kBusyTimeoutMs.most;
    const long long lock = setting::kLockTimeoutSec.most;
    const long long query = setting::kQueryTimeoutSec.most;
    const Case cases[] = {
        {Backend::Sqlite, "pragma busy_timeout", "timeout", std::to_string(busy)},
        {Backend::firebirdServer,
         "select MON$LOCK_TIMEOUT from MON$TRANSACTIONS where MON$TRANSACTION_ID = "
         "CURRENT_TRANSACTION",
         "MON$LOCK_TIMEOUT", std::to_string(lock)},
        {Backend::OdbcPostgres, "select setting from pg_settings where name = 'statement_timeout'",
         "setting", std::to_string(query * 1000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(backendName(c.backend));
        TempDir dir;
        TestDatabase db(c.backend, dir);
        if (!db.available()) {
            std::printf("%s skipped: %s\n", backendName(c.backend).c_str(),
                        db.skipReason().c_str());
            continue;
        }
        DatabaseWaits waits;
        waits.busyTimeout = std::chrono::milliseconds(busy);
        waits.lockTimeout = std::chrono::seconds(lock);
        waits.queryTimeout = std::chrono::seconds(query);
        TSQLConnection connection(testDriver(), waits, db.driversFile);
        db.configure(connection);
        TSQLDataSet ds("sdsConsulta", connection);
        ds.CommandText = c.query;
        try {
            ds.open();
            ASSERT_TRUE(ds.hasRows());
            EXPECT_EQ(ds.fieldAsString(c.column), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

}  // namespace
}  // namespace svcw::test
