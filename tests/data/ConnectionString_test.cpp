// Quoting of connection-string values and the driver map with its drivers.conf overrides.

#include <gtest/gtest.h>

#include "TestDatabases.h"
#include "data/ConnectionString.h"
#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "data/DriverMap.h"

namespace svcw {
namespace {

// The driver map with the built-in entries of the Linux build.
DriverMap linuxDriverMap() {
    // Each call builds a new map, so a test that calls loadText changes only a map of its own.
    return DriverMap(test::testDriver().defaults());
}

// One input and the text each backend's quoting must give for it. A null pointer and an empty text
// mean different things: the empty value is accepted by ODBC and stays empty, while null expects
// an EDatabaseError.
struct QuoteCase {
    const char* value;
    const char* odbc;      // nullptr: refused
    const char* firebird;  // nullptr: refused
    const char* sqlite;    // nullptr: refused
};

// ODBC puts braces around a value with a semicolon, a closing brace, an opening brace at the start
// or a blank at either end, and doubles each closing brace inside: a}b becomes {a}}b}. It refuses
// a closing brace directly followed by a semicolon. Firebird and SQLite put double quotes around
// an empty value or one with a blank, and refuse a double quote at the start or together with a
// blank. SQLite also refuses a leading blank.
TEST(ConnectionStringTest, ValuesAreQuotedByEachBackendsRules) {
    const QuoteCase cases[] = {
        {"plain", "plain", "plain", "plain"},
        {"", "", "\"\"", "\"\""},
        {"a;b", "{a;b}", "a;b", "a;b"},
        {"a=b", "a=b", "a=b", "a=b"},
        {"a}b", "{a}}b}", "a}b", "a}b"},
        {"{a", "{{a}", "{a", "{a"},
        {"a b", "a b", "\"a b\"", "\"a b\""},
        {" lead", "{ lead}", "\" lead\"", nullptr},
        {"trail ", "{trail }", "\"trail \"", "\"trail \""},
        {"x;PWD=y}", "{x;PWD=y}}}", "x;PWD=y}", "x;PWD=y}"},
        {"x};PWD=y", nullptr, "x};PWD=y", "x};PWD=y"},
        {"x}};PWD=y", nullptr, "x}};PWD=y", "x}};PWD=y"},
        {"it's", "it's", "it's", "it's"},
        {"a\"b", "a\"b", "a\"b", "a\"b"},
        {"\"a", "\"a", nullptr, nullptr},
        {"a \"b", "a \"b", nullptr, nullptr},
        {"p w service=/x", "p w service=/x", "\"p w service=/x\"", "\"p w service=/x\""},
    };
    for (const QuoteCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The null check has to come first, because comparing a std::string with a null char
        // pointer is undefined.
        if (c.odbc != nullptr)
            EXPECT_EQ(quoteOdbcValue(c.value), c.odbc);
        else
            EXPECT_THROW(quoteOdbcValue(c.value), EDatabaseError);
        if (c.firebird != nullptr)
            EXPECT_EQ(quoteFirebirdValue(c.value), c.firebird);
        else
            EXPECT_THROW(quoteFirebirdValue(c.value), EDatabaseError);
        if (c.sqlite != nullptr)
            EXPECT_EQ(quoteSqliteValue(c.value), c.sqlite);
        else
            EXPECT_THROW(quoteSqliteValue(c.value), EDatabaseError);
    }
}

TEST(DriverMapTest, BuiltInEntriesServeTheFourProfiles) {
    DriverMap map = linuxDriverMap();
    const std::vector<std::string> fb = {"DriverName=DevartInterBase", "DataBase=srv:/db/x.fdb",
                                         "User_Name=SYSDBA", "Password=p w"};
    // The template takes server and path together from the DataBase line, so no HostName is
    // needed. Only the password contains a blank, so only it gets quotes.
    const DriverTarget f = map.resolve("DevartInterBase", fb);
    EXPECT_EQ(f.backend, "firebird");
    EXPECT_EQ(f.connectString, "service=srv:/db/x.fdb user=SYSDBA password=\"p w\"");
    // Driver names compare without regard to case: the property spells it "DevartInterbase".
    EXPECT_NE(map.find("DevartInterbase"), nullptr);

    // The password carries a semicolon and a second UID. Braces keep both inside PWD, so the login
    // stays sa. Port 1433 is in none of these lines and comes from the entry itself.
    const DriverTarget s = map.resolve("DevartSQLServer", {"HostName=db1", "DataBase=dms",
                                                           "User_Name=sa", "Password=a;UID=admin"});
    EXPECT_EQ(s.backend, "odbc");
    EXPECT_EQ(s.connectString,
              "DRIVER={FreeTDS};SERVER=db1;PORT=1433;DATABASE=dms;UID=sa;PWD={a;UID=admin};"
              "ClientCharset=UTF-8");
    EXPECT_EQ(map.find("DevartOracle")->backend, "odbc");
    EXPECT_EQ(map.find("Informix")->backend, "odbc");
    EXPECT_THROW(map.resolve("NoSuchDriver", {}), EDatabaseError);
}

TEST(DriverMapTest, DriversConfOverridesAnEntryByName) {
    DriverMap map = linuxDriverMap();
    // The section name is in lower case yet replaces the built-in DevartInterBase entry, and
    // ${database} is filled from a line spelled DataBase: neither lookup regards case.
    map.loadText(
        "# demo on SQLite\n"
        "[devartinterbase]\n"
        "backend = sqlite3\n"
        "connect = db=${DataBase} timeout=5\n"
        "\n"
        "[MyDriver]\n"
        "backend = odbc\n"
        "connect = DRIVER={SQLite3};Database=${database};PWD=${Password}\n",
        "drivers.conf");
    // The new template has no ${Password}, so that line is ignored and z appears nowhere in the
    // result.
    const DriverTarget f =
        map.resolve("DevartInterBase", {"DataBase=/srv/my db.sqlite", "Password=z"});
    EXPECT_EQ(f.backend, "sqlite3");
    // Quoting follows the backend the entry now names: the blank in the path calls for SQLite's
    // double quotes.
    EXPECT_EQ(f.connectString, "db=\"/srv/my db.sqlite\" timeout=5");
    // A line that is missing gives the empty value.
    EXPECT_EQ(map.resolve("mydriver", {"DataBase=a}b"}).connectString,
              "DRIVER={SQLite3};Database={a}}b};PWD=");
    // Other built-in entries stay.
    EXPECT_EQ(map.find("DevartSQLServer")->backend, "odbc");
}

TEST(DriverMapTest, TheFirstInstalledNameInOrderOfPreferenceIsChosen) {
    DriverMap map = linuxDriverMap();
    const std::vector<std::string> ss = {"HostName=db1", "DataBase=dms", "User_Name=sa",
                                         "Password=x"};
    struct Case {
        // Passed to resolve as its third argument.
        std::vector<std::string> installed;  // in the order SQLDrivers lists them
        // Spelled as in the installed list, even where the case differs from the built-in name.
        const char* driver;                  // what the connection string names
    };
    const Case cases[] = {
        // Newest first, whatever the order installed.
        {{"FreeTDS", "SQLite3", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"},
         "ODBC Driver 18 for SQL Server"},
        {{"FreeTDS", "odbc driver 17 for sql server"}, "odbc driver 17 for sql server"},
        {{"SQLite3", "FreeTDS"}, "FreeTDS"},
        // None installed: the built-in name stays, and the error names it.
        {{"SQLite3"}, "FreeTDS"},
        {{}, "FreeTDS"},
    };
    for (const Case& c : cases) {
        const std::string cs = map.resolve("DevartSQLServer", ss, c.installed).connectString;
        // Cuts the string at its first semicolon, leaving for example DRIVER={FreeTDS}. This works
        // because no driver name in the table contains a semicolon.
        EXPECT_EQ(cs.substr(0, cs.find(';')), std::string("DRIVER={") + c.driver + "}") << cs;
        // The choice of driver must not disturb the attributes after it. What follows DATABASE is
        // not compared here.
        EXPECT_NE(cs.find(";SERVER=db1;PORT=1433;DATABASE=dms;"), std::string::npos) << cs;
    }
    // Two of the three names fit the Oracle entry. The first of them is chosen, and matching
    // reports both, without FreeTDS.
    const OdbcDriverChoice oracle = DriverMap::chooseOdbcDriver(
        *map.find("DevartOracle"), {"Oracle 21 ODBC driver", "FreeTDS", "Oracle 19 ODBC driver"});
    EXPECT_EQ(oracle.chosen, "Oracle 21 ODBC driver");
    EXPECT_EQ(oracle.matching,
              (std::vector<std::string>{"Oracle 21 ODBC driver", "Oracle 19 ODBC driver"}));
}

// A star stands for any run of characters, also an empty one, and the rest must cover the whole
// name without regard to case. "Oracle in *" therefore fails on "Oracle", which lacks the text
// before the star, and a trailing " x" fails because nothing may follow "driver".
TEST(DriverMapTest, DriverNamePatterns) {
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"Oracle in *", "Oracle in instantclient_19_8", true},
        {"Oracle in *", "ORACLE IN OraClient19Home1", true},
        {"Oracle in *", "Oracle", false},
        {"Oracle * ODBC driver", "Oracle 19 ODBC driver", true},
        {"Oracle * ODBC driver", "Oracle 19 ODBC driver x", false},
        {"SQL Server", "SQL Server Native Client 11.0", false},
        {"SQL Server", "sql server", true},
        {"*", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(odbcDriverNameMatches(c.pattern, c.name), c.matches)
            << c.pattern << " / " << c.name;
    }
}

TEST(DriverMapTest, DriversConfConnectWinsOverTheInstalledNames) {
    DriverMap map = linuxDriverMap();
    // The section replaces the whole built-in template: the result below has no PORT, DATABASE or
    // UID.
    map.loadText(
        "[DevartSQLServer]\nbackend = odbc\nconnect = DRIVER={FreeTDS};SERVER=${HostName}\n",
        "drivers.conf");
    EXPECT_EQ(map.resolve("DevartSQLServer", {"HostName=h"}, {"ODBC Driver 18 for SQL Server"})
                  .connectString,
              "DRIVER={FreeTDS};SERVER=h");
}

TEST(DriverMapTest, MalformedDriversConfNamesFileAndLine) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"[X]\nbackend = mysql\n", "drivers.conf: line 2: section [X] needs backend"},
        {"backend = odbc\n", "drivers.conf: line 1: key outside a [driver] section"},
        {"[X]\nbackend odbc\n", "drivers.conf: line 2: expected key = value"},
        {"[X]\nhost = a\n", "drivers.conf: line 2: unknown key 'host'"},
        {"[X\n", "drivers.conf: line 1: malformed section header"},
    };
    for (const auto& c : cases) {
        // A new map for each case, so nothing read before an error carries over into the next one.
        DriverMap map = linuxDriverMap();
        try {
            map.loadText(c.text, "drivers.conf");
            // Reached only when loadText returns without throwing. It records the failure and lets
            // the remaining cases run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EDatabaseError& e) {
            // Looks for the text anywhere in the message, so wording before or after it may
            // change, but file name, line number and reason may not.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(DriverMapTest, ParamValueTakesTheFirstLineOfThatNameWithoutRegardToCase) {
    // The name ends at the first equals sign, so "DataBase=a=b" has the value a=b.
    const std::vector<std::string> lines = {"DataBase=a=b", "Database=second", "Charset="};
    EXPECT_EQ(paramValue(lines, "database"), "a=b");
    EXPECT_EQ(paramValue(lines, "Charset"), "");
    // A missing line and a line with nothing after the equals sign both give the empty text, so a
    // caller cannot tell them apart.
    EXPECT_EQ(paramValue(lines, "Missing"), "");
}

}  // namespace
}  // namespace svcw
