// The ODBC adapter on a real driver: Debian's SQLite ODBC driver, which Wine's odbc32 reaches
// through the host's driver manager. The host's driver opens the file, so its path is a host
// path. Without that driver the tests fail rather than skip: a stage that skipped them would
// pass with the adapter untested.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/ConnectionProfiles.h"
#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "data/DriverMap.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"
#include "platform/windows/db/OdbcDatabase.h"

namespace svcw {
namespace {

// Every built-in driver name of the four profiles, against what the vendors' installers
// register on a dealer's machine: the one chosen is the newest installed, whatever the order
// the driver manager lists them in.
TEST(OdbcDriverNamesTest, EachProfileTakesItsVendorsNewestInstalledDriver) {
    // The entries come from the adapter itself and no drivers.conf is read here, so the cases
    // below test the built-in names alone.
    const DriverDefaults defaults = windows::makeOdbcDatabase()->defaults();
    // A missing profile is recorded as a failure without ending the test, and the empty entry
    // returned lets the remaining cases run. FAIL() could not be used in this lambda, because it
    // returns no value.
    auto entry = [&](const std::string& name) {
        for (const auto& [key, e] : defaults.entries)
            if (key == name) return e;
        ADD_FAILURE() << "no entry " << name;
        return DriverEntry{};
    };
    // The order within a list matters: in one SQL Server case driver 17 stands between two older
    // ones, so taking either the first or the last installed name would fail.
    const struct {
        const char* profile;
        std::vector<std::string> installed;
        std::string chosen;  // empty: none of the profile's names
    } cases[] = {
        {"DevartOracle", {"SQL Server", "Oracle in OraDB19Home1"}, "Oracle in OraDB19Home1"},
        {"DevartOracle", {"Oracle in instantclient_21_9"}, "Oracle in instantclient_21_9"},
        {"DevartOracle", {"Microsoft ODBC for Oracle", "Oracle"}, ""},
        {"Informix",
         {"IBM INFORMIX ODBC DRIVER", "IBM INFORMIX ODBC DRIVER (64-bit)"},
         "IBM INFORMIX ODBC DRIVER (64-bit)"},
        {"Informix", {"IBM INFORMIX ODBC DRIVER"}, "IBM INFORMIX ODBC DRIVER"},
        {"DevartInterBase",
         {"Firebird/InterBase(r) driver", "Firebird ODBC Driver"},
         "Firebird ODBC Driver"},
        {"DevartInterBase", {"Firebird/InterBase(r) driver"}, "Firebird/InterBase(r) driver"},
        {"DevartSQLServer",
         {"SQL Server", "SQL Server Native Client 11.0", "ODBC Driver 17 for SQL Server",
          "ODBC Driver 18 for SQL Server"},
         "ODBC Driver 18 for SQL Server"},
        {"DevartSQLServer",
         {"SQL Server", "ODBC Driver 17 for SQL Server", "SQL Server Native Client 11.0"},
         "ODBC Driver 17 for SQL Server"},
        {"DevartSQLServer",
         {"SQL Server", "SQL Server Native Client 11.0"},
         "SQL Server Native Client 11.0"},
        {"DevartSQLServer", {"SQL Server"}, "SQL Server"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DriverMap::chooseOdbcDriver(entry(c.profile), c.installed).chosen, c.chosen)
            << c.profile << " with " << c.installed.front();
    }
}

TEST(OdbcMarkersTest, PlaceholdersBecomeMarkersOutsideQuotedText) {
    // The cases mark where a placeholder's name ends (p_1 and c2 are whole names) and what is
    // none: a colon before a space, or one inside quotes. The doubled quote in 'it''s :x' must not
    // end the quoted text, or :x would become a marker.
    const struct {
        const char* sql;
        const char* odbc;
    } cases[] = {
        {"update T set A = :flag where C = :chassi", "update T set A = ? where C = ?"},
        {"values (:p0,:p_1, :c2)", "values (?,?, ?)"},
        {"select ':x', \"a:b\" from T where A = :a", "select ':x', \"a:b\" from T where A = ?"},
        {"select 'it''s :x' || :y", "select 'it''s :x' || ?"},
        {"select a : b", "select a : b"},
    };
    for (const auto& c : cases) EXPECT_EQ(windows::odbcMarkers(c.sql), c.odbc) << c.sql;
}

class OdbcSqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must be written before the connection opens: c_ was built with this path while the file
        // did not exist yet. The section replaces the SQL Server profile's backend settings, so
        // the "S" profile reaches SQLite.
        test::writeFile(dir_.file("drivers.conf"),
                        "[DevartSQLServer]\nbackend = odbc\nconnect = "
                        "Driver=SQLite3;Database=${DataBase}\n");
        configure(c_, database_);
        try {
            c_.open();
        } catch (const EDatabaseError& e) {
            // A fatal failure in SetUp skips the test's body, but TearDown still runs, so it has
            // to cope with a connection that never opened.
            FAIL() << "no SQLite3 ODBC driver here (the host's package libsqliteodbc): "
                   << e.what();
        }
        exec(
            "create table INT_CHAMADA_RECALL (ID integer, NUMERO_DN varchar(20), "
            "NUM_OPCAO integer, CHASSI varchar(40), STATUS_CONSISTENCIA varchar(10), "
            "VALOR double, CRIADO timestamp)");
    }
    void TearDown() override {
        // Closed first, so that the driver has let go of the file before it is removed.
        c_.close();
        std::error_code ignored;
        // Wine shows the host's root as drive Z:, so /tmp/a.db is Z:/tmp/a.db to this process. The
        // error_code overload keeps a file that was never created from throwing.
        std::filesystem::remove("Z:" + database_, ignored);
    }

    void configure(TSQLConnection& c, const std::string& database) const {
        applyConnectionProfile(c, "S", "", database, "zrm", "x");
    }
    // Values go to the placeholders by position, not by name: the first element of params fills
    // the first one in the text. A driver error leaves as an exception.
    void exec(const std::string& sql, const std::vector<std::string>& params = {}) {
        TSQLDataSet ds("sdsAux", c_);
        ds.CommandText = sql;
        ds.Params = params;
        ds.execSql();
    }

    test::TempDir dir_;
    // A host path outside dir_, which is why TearDown has to remove the file itself.
    const std::string database_ =
        "/tmp/svcw-odbc-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
        "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".db";
    // Declared after dir_ and before c_, because c_ is initialised from both; members are built in
    // this order and destroyed in reverse.
    const std::unique_ptr<DatabaseDriver> driver_ = windows::makeOdbcDatabase();
    // Each connection of the test reads the test's drivers.conf.
    TSQLConnection c_{*driver_, {}, dir_.file("drivers.conf")};
};

TEST_F(OdbcSqliteTest, BoundTextGoesInUnchangedAndComesBackAsTextOrNull) {
    // Quotes, a semicolon, a comment mark and accented letters: pasted into the statement this
    // text would break it, and a wrong character set would alter it.
    const std::string awkward = "it's \"quoted\"; -- não é SQL";
    exec(
        "insert into INT_CHAMADA_RECALL (ID, NUMERO_DN, NUM_OPCAO, CHASSI, VALOR, CRIADO) "
        "values (1, :dn, 7, :c, 2.5, '2024-02-03 04:05:06')",
        {"1234", awkward});
    exec("insert into INT_CHAMADA_RECALL (ID, CHASSI) values (2, :c)", {"CH2"});
    // In ODBC 3 a delete that matches no row may answer SQL_NO_DATA instead of success; exec must
    // not throw for it.
    exec("delete from INT_CHAMADA_RECALL where CHASSI = :c", {"no such row"});

    TSQLDataSet ds("sdsConsulta", c_);
    // Neither insert sets STATUS_CONSISTENCIA, so both rows match, and the order by fixes which
    // comes first.
    ds.CommandText =
        "select * from INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null order by ID";
    ds.open();
    ASSERT_TRUE(ds.hasRows());
    // The lower-case name must find the column CHASSI. No next() is needed before it, since open()
    // already stands on the first row.
    EXPECT_EQ(ds.fieldAsString("chassi"), awkward);
    EXPECT_EQ(ds.fieldAsString("NUMERO_DN"), "1234");
    EXPECT_EQ(ds.fieldAsString("NUM_OPCAO"), "7");
    EXPECT_EQ(ds.fieldAsString("VALOR"), "2.5");
    EXPECT_EQ(ds.fieldAsString("CRIADO"), "2024-02-03 04:05:06");
    ASSERT_TRUE(ds.next());
    EXPECT_EQ(ds.fieldAsString("CHASSI"), "CH2");
    EXPECT_EQ(ds.fieldAsString("NUMERO_DN"), "");  // NULL
    EXPECT_EQ(ds.fieldAsString("CRIADO"), "");
    EXPECT_FALSE(ds.next());
    ds.close();

    ds.CommandText = "select count(*) as N from INT_CHAMADA_RECALL where CHASSI = :c";
    ds.Params = {awkward};
    ds.open();
    EXPECT_EQ(ds.fieldAsString("N"), "1");
}

// Statements stay prepared on the connection and run again with new values: a select of the
// same text opened while the first is still open gets rows of its own, and a select closed
// before its last row holds nothing that keeps another connection from writing.
TEST_F(OdbcSqliteTest, KeptStatementsRunAgainWithNewValuesAndHoldNothingBetweenRuns) {
    // Two rows for A and one for B, so that a mix-up between the two selects shows in the row
    // count as well as in the values.
    for (const char* chassi : {"A", "A", "B"})
        exec("insert into INT_CHAMADA_RECALL (ID, CHASSI) values (1, :c)", {chassi});
    const std::string select = "select * from INT_CHAMADA_RECALL where CHASSI = :c";
    TSQLDataSet first("sdsConsulta", c_);
    TSQLDataSet second("sdsAux", c_);
    first.CommandText = second.CommandText = select;
    first.Params = {"A"};
    first.open();
    second.Params = {"B"};
    second.open();
    ASSERT_TRUE(first.hasRows());
    ASSERT_TRUE(second.hasRows());
    EXPECT_EQ(second.fieldAsString("CHASSI"), "B");
    // The second select was opened while this one stood on its first row; the other A row must
    // still follow, and then the end.
    ASSERT_TRUE(first.next());
    EXPECT_EQ(first.fieldAsString("CHASSI"), "A");
    EXPECT_FALSE(first.next());
    first.close();
    second.close();
    // Params still holds "A", so this run has two rows and is closed on the first. In SQLite an
    // unfinished select keeps a read lock, which would make the other connection's update below
    // fail.
    first.open();
    first.close();

    TSQLConnection other(*driver_, {}, dir_.file("drivers.conf"));
    configure(other, database_);
    TSQLDataSet write("sdsAux", other);
    write.CommandText = "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'S' where CHASSI = :c";
    write.Params = {"B"};
    write.execSql();
    first.Params = {"B"};
    first.open();
    EXPECT_EQ(first.fieldAsString("STATUS_CONSISTENCIA"), "S");
}

TEST_F(OdbcSqliteTest, DriverErrorCarriesSqlStateAndTextAndKeepsTheConnection) {
    try {
        exec("delete from NO_SUCH_TABLE where A = :a", {"x"});
        // Reached only when exec did not throw.
        ADD_FAILURE() << "a missing table was written";
    } catch (const EDatabaseError& e) {
        const std::string m = e.what();
        EXPECT_NE(m.find("[HY000]"), std::string::npos) << m;
        EXPECT_NE(m.find("no such table: NO_SUCH_TABLE"), std::string::npos) << m;
    }
    EXPECT_TRUE(c_.connected());
    // The failed statement must not spoil the connection: the next one runs on it without a
    // reopen.
    EXPECT_NO_THROW(exec("delete from INT_CHAMADA_RECALL where CHASSI = :c", {"x"}));
}

TEST_F(OdbcSqliteTest, FailedOpenLeavesTheConnectionClosed) {
    TSQLConnection other(*driver_, {}, dir_.file("drivers.conf"));
    // SQLite creates a missing database file but not a missing folder, so it is the folder that
    // makes this open fail.
    configure(other, "/nonexistent-folder/none.db");
    EXPECT_THROW(other.open(), EDatabaseError);
    EXPECT_FALSE(other.connected());
}

}  // namespace
}  // namespace svcw
