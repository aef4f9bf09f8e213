// The transaction a firebird session keeps, renewed once it is old, on the Firebird server, with
// the renewal period of a second instead of a minute: after a renewal every statement still
// takes effect as it ends and a locked row still fails after the lock time-out, the database's
// oldest snapshot moves on, and no renewal closes a select left open.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FirebirdRowLock.h"
#include "TestDatabases.h"
#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "platform/posix/db/SociDatabase.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kRenewal = 1s;
// STATUS_CONSISTENCIA of a flagged request, as TestDatabase::status reads it.
const std::vector<std::optional<std::string>> kFlagged{"S"};

// Long enough for the session's transaction to be due for renewal.
void waitPastTheRenewal() {
    std::this_thread::sleep_for(kRenewal + 300ms);
}

class FirebirdSessionTransactionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(Backend::firebirdServer, dir_);
        if (!db_->available()) GTEST_SKIP() << db_->skipReason();
        db_->addRequest("CH1");
        db_->addRequest("CH2");
        DatabaseWaits waits;
        // The server counts the lock time-out in whole seconds of its clock, so a wait of 2 s
        // ends between 1 and 2 s after it began.
        waits.lockTimeout = 2s;
        session_ = posix::makeSociDatabase({.firebirdRenewal = kRenewal})
                       ->open({"firebird", "service=" + db_->database + " user=" + db_->user +
                                               " password=" + db_->password},
                              waits);
    }

    // The one value of a one-row select, run on the session.
    std::string value(const std::string& sql) {
        const auto cursor = session_->query(sql, {});
        EXPECT_TRUE(cursor->next()) << sql;
        return cursor->values().at(0).value_or("NULL");
    }
    // The database's oldest snapshot, as the session's transaction sees it (the monitoring
    // tables show what they showed when the transaction began). An autocommit transaction
    // commits each statement but keeps its first snapshot: only a new one moves it on.
    long long oldestSnapshot() {
        return std::stoll(value("select MON$OLDEST_SNAPSHOT from MON$DATABASE"));
    }

    void flag(const std::string& chassis) {
        session_->execute(
            "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'S' where CHASSI = :c", {chassis});
    }

    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<DatabaseSession> session_;
};

TEST_F(FirebirdSessionTransactionTest, RenewedTransactionCommitsEachStatementAndFreesTheSnapshot) {
    const long long snapshot = oldestSnapshot();
    flag("CH1");
    EXPECT_EQ(oldestSnapshot(), snapshot);
    waitPastTheRenewal();
    flag("CH2");  // renews the transaction before it runs
    EXPECT_EQ(db_->status("CH2"), kFlagged) << "another connection sees the write";
    EXPECT_GT(oldestSnapshot(), snapshot);
}

TEST_F(FirebirdSessionTransactionTest, NoRenewalWhileASelectIsOpen) {
    const long long snapshot = oldestSnapshot();
    auto open = session_->query("select ID from INT_CHAMADA_RECALL order by ID", {});
    ASSERT_TRUE(open->next());
    waitPastTheRenewal();
    flag("CH2");
    EXPECT_EQ(db_->status("CH2"), kFlagged);
    EXPECT_EQ(oldestSnapshot(), snapshot);
    ASSERT_TRUE(open->next()) << "the open select lost its cursor";
    EXPECT_EQ(open->values().at(0), "2");
    EXPECT_FALSE(open->next());
    // Once it is closed, the next statement renews the transaction.
    open.reset();
    EXPECT_GT(oldestSnapshot(), snapshot);
}

TEST_F(FirebirdSessionTransactionTest, LockedRowFailsAfterTheLockTimeOutInARenewedTransaction) {
    const long long snapshot = oldestSnapshot();
    waitPastTheRenewal();
    FirebirdRowLock lock(db_->database, db_->user, db_->password, "CH1");
    // Should the renewed transaction wait without a bound, the holder lets go after a while so
    // that the test ends.
    std::promise<void> done;
    std::thread guard([&lock, ended = done.get_future()] {
        if (ended.wait_for(15s) == std::future_status::timeout) lock.release();
    });
    const auto start = Clock::now();
    std::string message;
    try {
        flag("CH1");
    } catch (const EDatabaseError& e) {
        message = e.what();
    }
    const auto took = Clock::now() - start;
    done.set_value();
    guard.join();
    EXPECT_NE(message.find("update conflicts with concurrent update"), std::string::npos)
        << message;
    // It waited for the lock (a transaction begun without isc_tpb_wait fails at once: 60 ms
    // measured), and not much longer than its bound.
    EXPECT_GE(took, 800ms);
    EXPECT_LT(took, 10s);
    lock.release();
    // The holder's transaction kept the old snapshot: the database's record of the oldest one
    // moves on as the next transaction begins, here another connection's.
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_GT(oldestSnapshot(), snapshot) << "the statement ran in a renewed transaction";
}

}  // namespace
}  // namespace svcw::test
