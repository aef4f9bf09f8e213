// The connection and its datasets on every real database this machine runs.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestDatabases.h"
#include "data/ConnectionProfiles.h"
#include "data/DatabaseError.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"

namespace svcw::test {
namespace {

class ConnectionTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), dir_);
        if (!db_->available()) GTEST_SKIP() << db_->skipReason();
    }
    TempDir dir_;
    std::unique_ptr<TestDatabase> db_;
};

TEST_P(ConnectionTest, DatasetOpensTheClosedConnectionAndReadsFieldsAsText) {
    db_->addRequest("9BWZZZ377VT004251", "1234", std::nullopt, "7");
    db_->addRequest("CH2", std::nullopt, "K2", std::nullopt);

    TSQLConnection c(testDriver(), {}, db_->driversFile);
    db_->configure(c);
    TSQLDataSet ds("sdsConsulta", c);
    EXPECT_FALSE(c.connected());
    ds.CommandText =
        "select * from INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null order by ID";
    ds.open();
    EXPECT_TRUE(c.connected());
    ASSERT_TRUE(ds.hasRows());
    EXPECT_EQ(ds.fieldAsString("CHASSI"), "9BWZZZ377VT004251");
    EXPECT_EQ(ds.fieldAsString("numero_dn"), "1234");  // names without regard to case
    EXPECT_EQ(ds.fieldAsString("CHAVE_ACESSO"), "");   // NULL reads as the empty text
    EXPECT_EQ(ds.fieldAsString("NUM_OPCAO"), "7");     // an integer column, as text
    try {
        ds.fieldAsString("NO_SUCH");
        ADD_FAILURE() << "a missing column was read";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "sdsConsulta: Field 'NO_SUCH' not found");
    }
    ASSERT_TRUE(ds.next());
    EXPECT_EQ(ds.fieldAsString("CHASSI"), "CH2");
    EXPECT_EQ(ds.fieldAsString("NUMERO_DN"), "");
    EXPECT_EQ(ds.fieldAsString("NUM_OPCAO"), "");
    EXPECT_FALSE(ds.next());
    EXPECT_TRUE(ds.eof());
    ds.close();
    // The connection stays open when its datasets close.
    EXPECT_TRUE(c.connected());

    ds.CommandText = "select * from INT_CHAMADA_RECALL where CHASSI = :c";
    ds.Params = {"nothing"};
    ds.open();
    EXPECT_FALSE(ds.hasRows());
    ds.close();

    c.close();
    EXPECT_FALSE(c.connected());
    c.close();  // closing a closed connection does nothing
    c.open();
    c.open();  // nor does opening an open one
    EXPECT_TRUE(c.connected());
}

TEST_P(ConnectionTest, EachStatementTakesEffectAtOnceForOtherConnections) {
    TSQLConnection writer(testDriver(), {}, db_->driversFile);
    db_->configure(writer);
    TSQLDataSet w("sdsAux", writer);
    w.CommandText =
        "insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA, DESCR_CAMPANHA) values "
        "(:a,:b,:c)";
    w.Params = {"X1", "C1", "it's \"quoted\"; -- not SQL"};
    w.execSql();
    // Seen by another connection while the writer is still open.
    const auto rows = db_->campaigns("X1");
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0][1], "it's \"quoted\"; -- not SQL");
    EXPECT_EQ(rows[0][2], std::nullopt);
}

// The connection keeps each statement prepared and runs it again with new values: a run sees
// its own values and what other connections committed since, a select of the same text opened
// while the first is still open gets rows of its own, and a closed select holds nothing that
// keeps another connection from writing.
TEST_P(ConnectionTest, KeptStatementsRunAgainWithNewValuesAndHoldNothingBetweenRuns) {
    db_->addRequest("A");
    db_->addRequest("A");
    db_->addRequest("B");
    TSQLConnection c(testDriver(), {}, db_->driversFile);
    db_->configure(c);
    const std::string select = "select * from INT_CHAMADA_RECALL where CHASSI = :c order by ID";
    TSQLDataSet first("sdsConsulta", c);
    TSQLDataSet second("sdsAux", c);
    first.CommandText = second.CommandText = select;
    first.Params = {"A"};
    first.open();
    second.Params = {"B"};
    second.open();
    ASSERT_TRUE(first.hasRows());
    ASSERT_TRUE(second.hasRows());
    EXPECT_EQ(first.fieldAsString("CHASSI"), "A");
    EXPECT_EQ(second.fieldAsString("CHASSI"), "B");
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.fieldAsString("CHASSI"), "A");
    EXPECT_FALSE(first.next());
    first.close();
    second.close();

    // Another connection writes while this one is open with its statements kept, the last
    // select closed before its last row.
    first.open();
    first.close();
    db_->exec("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'S' where CHASSI = 'B'");
    first.Params = {"B"};
    first.open();
    EXPECT_EQ(first.fieldAsString("STATUS_CONSISTENCIA"), "S");
    first.close();
}

// A select that fails as it fetches, on a row of the database's own making: the division by zero
// of the request with ID 2 (SQLite divides by zero without an error but refuses the absolute
// value of the smallest integer). Where the failure comes (at the run or at a later row) is the
// driver's choice; either way the same text runs again.
std::string failingSelect(Backend b) {
    const std::string value = b == Backend::Sqlite || b == Backend::OdbcSqlite
                                  ? "abs(ID - :d - 9223372036854775807 - 1)"
                                  : "1 / (ID - cast(:d as integer))";
    return "select ID, " + value + " as V from INT_CHAMADA_RECALL order by ID";
}

TEST_P(ConnectionTest, StatementThatFailedRunsAgain) {
    for (int i = 0; i < 3; ++i) db_->addRequest("A");
    TSQLConnection c(testDriver(), {}, db_->driversFile);
    db_->configure(c);
    TSQLDataSet ds("sdsConsulta", c);
    ds.CommandText = failingSelect(GetParam());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        ds.Params = {"2"};
        EXPECT_THROW(
            {
                ds.open();
                while (ds.next()) {
                }
            },
            EDatabaseError);
        ds.close();
        // The same text with a value that fails on no row.
        ds.Params = {"0"};
        ds.open();
        std::vector<std::string> ids;
        for (bool more = ds.hasRows(); more; more = ds.next())
            ids.push_back(ds.fieldAsString("ID"));
        ds.close();
        EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    }
    // A column added to the table under a kept select: a server that keeps the statement's
    // plan refuses it from then on (PostgreSQL: "cached plan must not change result type"), the
    // SQLite ODBC driver once. The failed statement is dropped, so at most one run fails.
    TSQLDataSet all("sdsAux", c);
    all.CommandText = "select * from INT_CHAMADA_RECALL order by ID";
    all.open();
    all.close();
    db_->exec("alter table INT_CHAMADA_RECALL add EXTRA integer");
    int failures = 0;
    for (int run = 0; run < 3; ++run) {
        try {
            all.open();
            EXPECT_EQ(all.fieldAsString("ID"), "1");
        } catch (const EDatabaseError&) {
            ++failures;
        }
        all.close();
    }
    EXPECT_LE(failures, 1);

    // A statement whose value the database refuses runs again with a good one.
    TSQLDataSet exec("sdsAux", c);
    exec.CommandText =
        "update INT_CHAMADA_RECALL set NUM_OPCAO = 1 / (ID - cast(:d as integer)) where ID = 2";
    if (GetParam() != Backend::Sqlite && GetParam() != Backend::OdbcSqlite) {
        exec.Params = {"2"};
        EXPECT_THROW(exec.execSql(), EDatabaseError);
    }
    exec.Params = {"1"};
    exec.execSql();
    EXPECT_EQ(
        db_->query("select NUM_OPCAO, 0 as NUM_OPCAO_ISNULL from INT_CHAMADA_RECALL where ID = 2",
                   {}, {"NUM_OPCAO"}),
        (std::vector<Row>{{"1"}}));
}

TEST_P(ConnectionTest, FailedOpenLeavesTheConnectionClosedWithItsSettings) {
    TSQLConnection c(testDriver(), {}, db_->driversFile);
    db_->configure(c);
    c.Params.push_back("Extra=1");
    const std::vector<std::string> before = c.Params;
    // A database in a folder that does not exist cannot be opened (nor made) anywhere.
    for (std::string& line : c.Params) {
        if (line.rfind("DataBase=", 0) == 0 || line.rfind("Database=", 0) == 0) {
            const std::string db = line.substr(line.find('=') + 1);
            const auto colon = db.find(':', 1);
            const std::string prefix =
                db.front() != '/' && colon != std::string::npos ? db.substr(0, colon + 1) : "";
            line = line.substr(0, line.find('=') + 1) + prefix + dir_.file("missing/none.db");
        }
    }
    const std::vector<std::string> changed = c.Params;
    EXPECT_THROW(c.open(), EDatabaseError);
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(c.Params, changed);
    EXPECT_NE(changed, before);
    // A dataset tries the same settings again.
    TSQLDataSet ds("sdsConsulta", c);
    ds.CommandText = "select * from INT_CHAMADA_RECALL";
    EXPECT_THROW(ds.open(), EDatabaseError);
    EXPECT_FALSE(ds.active());
}

TEST_P(ConnectionTest, SqlErrorKeepsTheConnectionUsable) {
    TSQLConnection c(testDriver(), {}, db_->driversFile);
    db_->configure(c);
    TSQLDataSet ds("sdsAux", c);
    ds.CommandText = "delete from NO_SUCH_TABLE";
    EXPECT_THROW(ds.execSql(), EDatabaseError);
    ds.CommandText = "delete from INT_RECALL_VEICULO where CHASSI = :c";
    ds.Params = {"x"};
    EXPECT_NO_THROW(ds.execSql());
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectionTest,
                         ::testing::Values(Backend::Sqlite, Backend::FirebirdEmbedded,
                                           Backend::firebirdServer, Backend::OdbcSqlite,
                                           Backend::OdbcPostgres),
                         [](const auto& param) { return backendName(param.param); });

// Counts the TCP connections made to a port of its own on 127.0.0.1, closing each at once.
class ConnectionCounter {
  public:
    ConnectionCounter() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("listening socket");
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) != 1) continue;
                const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                ++count_;
                ::close(c);
            }
        });
    }
    ~ConnectionCounter() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }
    int count() const { return count_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

// A value with the connection string's own characters neither breaks it nor adds an attribute.
// FreeTDS reads braces as ODBC defines them and takes a repeated PORT, so a password that got
// its own PORT through would send the driver to the counter's port instead of the profile's.
TEST(ConnectionQuotingTest, OdbcPasswordCannotAddAnAttribute) {
    TempDir dir;
    writeFile(dir.file("drivers.conf"), "");
    ConnectionCounter counter;
    const std::string port = "PORT=" + std::to_string(counter.port());
    for (const std::string& pw : std::vector<std::string>{"x;" + port, "x};" + port + ";{",
                                                          " ;" + port + "; ", "'\"}{;" + port}) {
        SCOPED_TRACE(pw);
        TSQLConnection c(testDriver(), {}, dir.file("drivers.conf"));
        // Nothing listens on the profile's port 1433 here, so the connect fails either way.
        applyConnectionProfile(c, "S", "127.0.0.1", "x", "u", pw);
        EXPECT_THROW(c.open(), EDatabaseError);
        EXPECT_EQ(counter.count(), 0);
    }
    // The control: the same profile whose connection string carries the counter's PORT after
    // its own, as a password that got through would, reaches the counter (FreeTDS tries twice
    // when the first connection is closed at once: seen 2). Without it, a missing driver or a
    // connect that fails before any attempt would pass the cases above.
    writeFile(dir.file("control.conf"),
              "[DevartSQLServer]\nbackend = odbc\nconnect = DRIVER={FreeTDS};"
              "SERVER=${HostName};PORT=1433;DATABASE=${DataBase};UID=${User_Name};"
              "PWD=${Password};" +
                  port + "\n");
    {
        TSQLConnection c(testDriver(), {}, dir.file("control.conf"));
        applyConnectionProfile(c, "S", "127.0.0.1", "x", "u", "x");
        EXPECT_THROW(c.open(), EDatabaseError);
        EXPECT_GT(counter.count(), 0);
    }

    // The SQLite ODBC driver reads no braces but still finds its own database behind them.
    TestDatabase db(Backend::OdbcSqlite, dir);
    const std::string evil = dir.file("evil.db");
    for (const std::string& pw : std::vector<std::string>{
             "x;Database=" + evil, "x}{;Database=" + evil + ";{", " a=b;c ", "'\"}{;= "}) {
        SCOPED_TRACE(pw);
        TSQLConnection c(testDriver(), {}, db.driversFile);
        db.configure(c);
        for (std::string& line : c.Params)
            if (line.rfind("Password=", 0) == 0) line = "Password=" + pw;
        TSQLDataSet ds("sdsConsulta", c);
        ds.CommandText = "select count(*) as N from INT_CHAMADA_RECALL";
        ASSERT_NO_THROW(ds.open());  // the table lives in the right database
        EXPECT_FALSE(std::filesystem::exists(evil));
    }
}

TEST(ConnectionQuotingTest, DatabasePathsWithSpecialCharactersOpen) {
    TempDir dir;
    for (Backend b : {Backend::Sqlite, Backend::OdbcSqlite, Backend::FirebirdEmbedded}) {
        SCOPED_TRACE(backendName(b));
        // The SQLite ODBC driver reads no braces, so its folder name keeps to what needs none.
        const std::filesystem::path sub =
            dir.path() / (backendName(b) + (b == Backend::OdbcSqlite ? " a=b's" : " a;b=c}d's"));
        std::filesystem::create_directories(sub);
        TempDir unused;
        TestDatabase db(b, unused);
        // Reopen the same kind of database under the awkward folder name.
        std::filesystem::copy_file(db.database, sub / "db");
        TSQLConnection c(testDriver(), {}, db.driversFile);
        db.configure(c);
        for (std::string& line : c.Params)
            if (line.rfind("DataBase=", 0) == 0) line = "DataBase=" + (sub / "db").string();
        TSQLDataSet ds("sdsConsulta", c);
        ds.CommandText = "select * from INT_CHAMADA_RECALL";
        EXPECT_NO_THROW(ds.open());
    }
}

TEST(ConnectionQuotingTest, FirebirdPasswordWithBlanksCannotChangeTheService) {
    TempDir dir;
    TestDatabase db(Backend::FirebirdEmbedded, dir);
    TSQLConnection c(testDriver(), {}, db.driversFile);
    db.configure(c);
    for (std::string& line : c.Params)
        if (line.rfind("Password=", 0) == 0) line = "Password=a b service=" + dir.file("other.fdb");
    TSQLDataSet ds("sdsConsulta", c);
    ds.CommandText = "select * from INT_CHAMADA_RECALL";
    EXPECT_NO_THROW(ds.open());
    EXPECT_FALSE(std::filesystem::exists(dir.file("other.fdb")));
}

}  // namespace
}  // namespace svcw::test

namespace svcw::test {
namespace {

// Stops or starts the test Firebird server through its control script.
void firebirdServer(const char* action) {
    const char* control = std::getenv("SVCWSTAVRO_TEST_FB_CONTROL");
    ASSERT_NE(control, nullptr);
    runCommand(std::string("bash '") + control + "' " + action);
}

TEST(FirebirdServerFaultTest, ConnectionLostWithTheServerIsOpenedAgainByTheNextStatement) {
    if (std::getenv("SVCWSTAVRO_TEST_FB_CONTROL") == nullptr)
        GTEST_SKIP() << "no Firebird server control (SVCWSTAVRO_TEST_FB_CONTROL is not set)";
    TempDir dir;
    TestDatabase db(Backend::firebirdServer, dir);
    TSQLConnection c(testDriver(), {}, db.driversFile);
    db.configure(c);
    TSQLDataSet ds("sdsAux", c);
    ds.CommandText = "delete from INT_RECALL_VEICULO where CHASSI = :c";
    ds.Params = {"x"};
    ds.execSql();
    ASSERT_TRUE(c.connected());

    firebirdServer("stop");
    EXPECT_THROW(ds.execSql(), EDatabaseError);
    EXPECT_FALSE(c.connected());                 // the dead link was dropped...
    EXPECT_THROW(ds.execSql(), EDatabaseError);  // ...and opening it again fails for now

    firebirdServer("start");
    EXPECT_NO_THROW(ds.execSql());
    EXPECT_TRUE(c.connected());
}

// The link goes while a select is open: closing the select sends nothing (its cursor is closed
// with the next call that waits for the server) and must not take the process with it; the next
// statement finds the link dead and drops the session, as any statement after a lost link does,
// and the one after it opens the connection again.
TEST(FirebirdServerFaultTest, LinkLostUnderAnOpenSelectIsDroppedByTheNextStatementAndOpenedAgain) {
    if (std::getenv("SVCWSTAVRO_TEST_FB_CONTROL") == nullptr)
        GTEST_SKIP() << "no Firebird server control (SVCWSTAVRO_TEST_FB_CONTROL is not set)";
    TempDir dir;
    TestDatabase db(Backend::firebirdServer, dir);
    db.addRequest("CH1");
    TSQLConnection c(testDriver(), {}, db.driversFile);
    db.configure(c);
    TSQLDataSet ds("sdsConsulta", c);
    ds.CommandText = "select * from INT_CHAMADA_RECALL";
    ds.open();
    ASSERT_TRUE(ds.hasRows());

    firebirdServer("stop");
    ds.close();
    firebirdServer("start");
    EXPECT_THROW(ds.open(), EDatabaseError);
    EXPECT_FALSE(c.connected());
    ds.open();
    EXPECT_EQ(ds.fieldAsString("CHASSI"), "CH1");
}

// The same through ODBC: the PostgreSQL server ends the session's backend while a select of it is
// open. Closing the select must not take the process with it, the next statement fails and drops
// the session, and the one after opens the connection again.
TEST(OdbcServerFaultTest, LinkLostUnderAnOpenSelectIsDroppedByTheNextStatementAndOpenedAgain) {
    TempDir dir;
    TestDatabase db(Backend::OdbcPostgres, dir);
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    db.addRequest("CH1");
    db.addRequest("CH2");
    TSQLConnection c(testDriver(), {}, db.driversFile);
    db.configure(c);
    TSQLDataSet ds("sdsConsulta", c);
    ds.CommandText = "select pg_backend_pid() as PID, CHASSI from INT_CHAMADA_RECALL order by ID";
    ds.open();
    ASSERT_TRUE(ds.hasRows());
    const std::string pid = ds.fieldAsString("PID");
    // Ended from another connection, which waits until the backend is gone.
    db.exec("select pg_terminate_backend(cast(:p as integer), 10000)", {pid});

    ds.close();
    EXPECT_THROW(ds.open(), EDatabaseError);
    EXPECT_FALSE(c.connected());
    ds.open();
    EXPECT_EQ(ds.fieldAsString("CHASSI"), "CH1");
    EXPECT_NE(ds.fieldAsString("PID"), pid);
}

std::size_t openDescriptors() {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// A session whose link is gone is freed with its socket: descriptors stay flat across lost
// links. The link is cut by ending the attachment from another connection; the client then
// fails its statement and finds the link dead, as when the server restarts.
TEST(FirebirdServerFaultTest, LostLinksLeaveNoDescriptorBehind) {
    TempDir dir;
    TestDatabase db(Backend::firebirdServer, dir);
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    TSQLConnection admin(testDriver(), {}, db.driversFile);
    db.configure(admin);
    TSQLDataSet kill("sdsAux", admin);
    kill.CommandText = "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = :id";
    TSQLConnection c(testDriver(), {}, db.driversFile);
    db.configure(c);
    TSQLDataSet ds("sdsConsulta", c);
    ds.CommandText = "select CURRENT_CONNECTION as ID from RDB$DATABASE";
    const auto loseLink = [&] {
        ds.open();
        kill.Params = {ds.fieldAsString("ID")};
        ds.close();
        // The monitoring tables show a snapshot taken once per transaction, and a session's
        // transaction lasts as long as the session: a new one sees the new attachment.
        admin.close();
        kill.execSql();
        EXPECT_THROW(ds.open(), EDatabaseError);
        EXPECT_FALSE(c.connected());
    };
    loseLink();  // the client library opens its own descriptors the first time
    const std::size_t before = openDescriptors();
    for (int i = 0; i < 4; ++i) loseLink();
    EXPECT_EQ(openDescriptors(), before);
    ds.open();  // and the next statement opens a new link
    EXPECT_TRUE(c.connected());
}

}  // namespace
}  // namespace svcw::test
