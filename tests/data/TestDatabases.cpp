/*
 * Sets up a throwaway database for one backend and gives the tests small helpers to fill and read
 * it. The constructor chooses the connection values, writes the drivers.conf, creates the database
 * where the engine does not do so by itself, and then sends the two create-table statements
 * through exec. exec and query open a connection of their own from the one shared driver and
 * configure it with the stored values, so those must be set before the first statement; the row
 * helpers build on these two. A backend without its server returns early with a skip reason and no
 * tables. The destructor drops the PostgreSQL database; the other databases are files in the
 * test's folder.
 */
#include "TestDatabases.h"

#include <dlfcn.h>
#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <ibase.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "data/ConnectionProfiles.h"
#include "data/DatabasePort.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"
#include "platform/posix/db/SociDatabase.h"

namespace svcw::test {
namespace {

// A std::string must not be built from a null pointer, so an unset variable becomes "". Unset and
// empty then look the same, and the server checks below treat both as no server.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The leak checker of Debian's GCC 12 reads, at the program's exit, the dynamic TLS ranges of
// libraries that were loaded and unloaded again, and crashes ("Tracer caught signal 11") after
// every test passed when such a range has gone stale. The embedded engine unloads its
// character-set library, and itself, once its last attachment ends; both are kept loaded for
// the life of a test program, so that the checker only ever meets live ranges.
void keepFirebirdPluginsLoaded() {
    // The initialiser of a function-local static runs once per process, so the libraries are
    // loaded on the first call and later calls do nothing.
    static const bool kept = [] {
        Firebird::IConfigManager* config = Firebird::fb_get_master_interface()->getConfigManager();
        const std::filesystem::path plugins =
            config->getDirectory(Firebird::IConfigManager::DIR_PLUGINS);
        const std::filesystem::path intl = config->getDirectory(Firebird::IConfigManager::DIR_INTL);
        // The handles are never closed: RTLD_NODELETE keeps the libraries whatever the engine
        // does with its own.
        for (const std::filesystem::path& lib : {plugins / "libEngine12.so", intl / "libfbintl.so"})
            dlopen(lib.c_str(), RTLD_LAZY | RTLD_NODELETE);
        return true;
    }();
    (void)kept;
}

// One text serves all the backends, so it keeps to integer and varchar. No column is declared not
// null: addRequest stores NULL for a missing argument, and STATUS_CONSISTENCIA starts as NULL.
const char* const kCreateRequestTable =
    "create table INT_CHAMADA_RECALL (ID integer, NUMERO_DN varchar(20), "
    "CHAVE_ACESSO varchar(80), NUM_OPCAO integer, CHASSI varchar(40), "
    "STATUS_CONSISTENCIA varchar(10))";
// There is no key, so a campaign inserted twice for a chassis stays as two rows and campaigns()
// returns both.
const char* const kCreateCampaignTable =
    "create table INT_RECALL_VEICULO (CHASSI varchar(40), CAMPANHA varchar(80), "
    "DESCR_CAMPANHA varchar(400), STATUS varchar(4))";

// The target is a plain path for the embedded engine or "host:path" for a server. isql-fb comes
// last in the pipe, so its exit status is the one runCommand checks.
void createFirebirdDatabase(const std::string& target, const std::string& user,
                            const std::string& password) {
    const std::string sql =
        "create database '" + target + "' user '" + user + "' password '" + password + "';";
    runCommand("echo \"" + sql + "\" | isql-fb -q");
}

// Stops the embedded Firebird engine's threads once the tests are done, as a client program
// should before it exits; the leak checker cannot walk the stacks of threads still in it.
class FirebirdShutdown : public ::testing::Environment {
  public:
    void TearDown() override { fb_shutdown(0, fb_shutrsn_app_stopped); }
};

// The initialiser registers the environment before main starts the tests. googletest takes
// ownership of the object, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const kFirebirdShutdown =
    ::testing::AddGlobalTestEnvironment(new FirebirdShutdown);

}  // namespace

// Built on the first call and kept until the program's static objects are destroyed, so
// connections and data modules may hold the reference for as long as a test runs.
DatabaseDriver& testDriver() {
    static const std::unique_ptr<DatabaseDriver> driver = posix::makeSociDatabase();
    return *driver;
}

// The names end up in parameterized test names, where googletest accepts letters, digits and
// underscores.
std::string backendName(Backend b) {
    switch (b) {
        case Backend::Sqlite:
            return "Sqlite";
        case Backend::FirebirdEmbedded:
            return "FirebirdEmbedded";
        case Backend::firebirdServer:
            return "FirebirdServer";
        case Backend::OdbcSqlite:
            return "OdbcSqlite";
        case Backend::OdbcPostgres:
            return "OdbcPostgres";
    }
    return "?";
}

void runCommand(const std::string& command) {
    // The redirection binds to the last command of a pipe: for "echo ... | isql-fb -q" it is the
    // messages of isql-fb that join the captured output.
    std::string full = command + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) throw std::runtime_error("popen failed: " + command);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    // The output has been read to its end by now, so the command cannot be stuck writing to a full
    // pipe. pclose returns a wait status, not a plain exit code; non-zero covers an error exit,
    // death by a signal and a failing pclose.
    const int rc = pclose(p);
    if (rc != 0) throw std::runtime_error("command failed: " + command + ": " + out);
}

TestDatabase::TestDatabase(Backend backend, const TempDir& dir) : backend_(backend) {
    driversFile = dir.file("drivers.conf");
    // Written empty first, so the file exists for the Firebird backends too, which add no section
    // of their own.
    writeFile(driversFile, "");
    switch (backend) {
        case Backend::Sqlite:
            banco = "F";
            database = dir.file("recall.db");
            user = "zrm";
            password = "x";
            // The section gives the driver name used by kind "F" another backend, so the Firebird
            // profile runs on a SQLite file.
            writeFile(driversFile,
                      "[DevartInterBase]\nbackend = sqlite3\nconnect = db=${DataBase}\n");
            break;
        case Backend::OdbcSqlite:
            banco = "S";
            host = "127.0.0.1";
            database = dir.file("recall-odbc.db");
            user = "zrm";
            password = "x";
            writeFile(driversFile,
                      "[DevartSQLServer]\nbackend = odbc\n"
                      "connect = DRIVER=SQLite3;Database=${DataBase};UID=${User_Name};"
                      "PWD=${Password}\n");
            // The driver makes the file on first use.
            break;
        // The embedded engine checks no password, so the database can be created with "x" and
        // opened with an empty one.
        case Backend::FirebirdEmbedded:
            keepFirebirdPluginsLoaded();
            banco = "F";
            database = dir.file("recall.fdb");
            user = "SYSDBA";
            password = "";
            createFirebirdDatabase(database, user, "x");
            break;
        case Backend::firebirdServer: {
            if (env("SVCWSTAVRO_TEST_FB_SERVER").empty()) {
                // Returning here skips the create-table calls at the end. The object is still
                // complete, and the test is expected to look at available() before using it.
                skipReason_ = "no Firebird server (SVCWSTAVRO_TEST_FB_SERVER is not set)";
                return;
            }
            keepFirebirdPluginsLoaded();
            // The server runs as its own user and creates the file itself.
            std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
            banco = "F";
            // The "host:path" form makes the client go through the server, which opens the path on
            // its own side; it must therefore see the same temporary folder.
            database = env("SVCWSTAVRO_TEST_FB_SERVER") + ":" + dir.file("recall-srv.fdb");
            user = env("SVCWSTAVRO_TEST_FB_USER");
            password = env("SVCWSTAVRO_TEST_FB_PASSWORD");
            createFirebirdDatabase(database, user, password);
            break;
        }
        case Backend::OdbcPostgres: {
            const std::string server = env("SVCWSTAVRO_TEST_PG_ODBC");
            if (server.empty()) {
                skipReason_ = "no PostgreSQL server (SVCWSTAVRO_TEST_PG_ODBC is not set)";
                return;
            }
            // A database of its own, named after the test's folder, reached through the
            // profile the ODBC drivers serve.
            banco = "S";
            database = "recall";
            // The name is used unquoted in create database, where PostgreSQL folds it to lower
            // case, but literally in the connection string. Lower-case letters and digits read the
            // same in both: a folder "Tmp_Ab-12" gives "recalltmpab12". The casts matter because
            // isalnum and tolower are undefined for negative char values.
            for (const char ch : dir.path().filename().string())
                if (std::isalnum(static_cast<unsigned char>(ch)) != 0)
                    database += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            user = "svcw";
            password = "x";
            // This connect line has no placeholder for user or password, so the login is whatever
            // the server's own string carries.
            writeFile(driversFile, "[DevartSQLServer]\nbackend = odbc\nconnect = " + server +
                                       ";Database=${DataBase}\n");
            // A non-empty value tells the destructor that there is a database to drop.
            postgresServer_ = server;
            // The new database does not exist yet, so the statement goes through the server's
            // "postgres" database. The session is a temporary that ends with this statement,
            // before exec connects to the new database.
            testDriver()
                .open({"odbc", server + ";Database=postgres"}, DatabaseWaits{})
                ->execute("create database " + database, {});
            break;
        }
    }
    exec(kCreateRequestTable);
    exec(kCreateCampaignTable);
}

TestDatabase::~TestDatabase() {
    // Empty for the other backends and for a skipped PostgreSQL run.
    if (postgresServer_.empty()) return;
    try {
        // A session cannot drop the database it is connected to, hence "postgres" again. "with
        // (force)" ends sessions still open on it, which would otherwise make the drop fail.
        testDriver()
            .open({"odbc", postgresServer_ + ";Database=postgres"}, DatabaseWaits{})
            ->execute("drop database if exists " + database + " with (force)", {});
    } catch (const std::exception& e) {
        // An exception leaving a destructor would end the whole test program, so it is reported as
        // a failure of the current test.
        ADD_FAILURE() << "dropping " << database << ": " << e.what();
    }
}

void TestDatabase::configure(TSQLConnection& c) const {
    // Closing first keeps a connection that is already open from carrying on with its former
    // values.
    c.close();
    applyConnectionProfile(c, banco, host, database, user, password);
}

void TestDatabase::exec(const std::string& sql, const std::vector<std::string>& params) const {
    TSQLConnection c(testDriver(), {}, driversFile);
    configure(c);
    // Declared after the connection, so it is destroyed first, while the connection it refers to
    // still exists.
    TSQLDataSet ds("sdsTeste", c);
    ds.CommandText = sql;
    ds.Params = params;
    ds.execSql();
}

// For each name in columns the statement must also select a column called name_ISNULL that is 1
// for NULL. With no columns given, the result still has one empty Row per record, enough for
// counting.
std::vector<Row> TestDatabase::query(const std::string& sql, const std::vector<std::string>& params,
                                     const std::vector<std::string>& columns) const {
    TSQLConnection c(testDriver(), {}, driversFile);
    configure(c);
    TSQLDataSet ds("sdsTeste", c);
    ds.CommandText = sql;
    ds.Params = params;
    ds.open();
    std::vector<Row> rows;
    for (bool more = ds.hasRows(); more; more = ds.next()) {
        Row r;
        for (const std::string& col : columns) {
            // NULL and the empty text both read as ""; tell them apart with a marker column.
            const std::string isNull = ds.fieldAsString(col + "_ISNULL");
            r.push_back(isNull == "1" ? std::nullopt
                                      : std::optional<std::string>(ds.fieldAsString(col)));
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// Values travel as parameters. NULL is written into the statement itself, since a parameter is a
// plain string and cannot be NULL.
void TestDatabase::addRequest(const std::optional<std::string>& chassi,
                              const std::optional<std::string>& dn,
                              const std::optional<std::string>& accessKey,
                              const std::optional<std::string>& option) const {
    std::string values = std::to_string(nextId_++);
    std::vector<std::string> params;
    // The order is that of the insert's column list, with the chassis last although it is the
    // first argument. The placeholder number is the count of parameters so far: a first row with
    // dn "1234", no key, option "7" and chassis "CH0" gives "1, :p0, NULL, :p1, :p2" and three
    // parameters.
    for (const auto* v : {&dn, &accessKey, &option, &chassi}) {
        if (v->has_value()) {
            values += ", :p" + std::to_string(params.size());
            params.push_back(**v);
        } else {
            values += ", NULL";
        }
    }
    exec(
        "insert into INT_CHAMADA_RECALL (ID, NUMERO_DN, CHAVE_ACESSO, NUM_OPCAO, CHASSI, "
        "STATUS_CONSISTENCIA) values (" +
            values + ", NULL)",
        params);
}

std::vector<Row> TestDatabase::campaigns(const std::string& chassi) const {
    return query(
        "select CAMPANHA, case when CAMPANHA is null then 1 else 0 end as CAMPANHA_ISNULL, "
        "DESCR_CAMPANHA, case when DESCR_CAMPANHA is null then 1 else 0 end as "
        "DESCR_CAMPANHA_ISNULL, STATUS, case when STATUS is null then 1 else 0 end as "
        "STATUS_ISNULL from INT_RECALL_VEICULO where CHASSI = :c order by CAMPANHA",
        {chassi}, {"CAMPANHA", "DESCR_CAMPANHA", "STATUS"});
}

// IDs grow with each addRequest, so ordering by ID gives insertion order. A request stored with a
// NULL chassis cannot be found here, as "= :c" does not match NULL.
std::vector<std::optional<std::string>> TestDatabase::status(const std::string& chassi) const {
    std::vector<std::optional<std::string>> out;
    for (const Row& r : query("select STATUS_CONSISTENCIA, case when STATUS_CONSISTENCIA is null "
                              "then 1 else 0 end as STATUS_CONSISTENCIA_ISNULL from "
                              "INT_CHAMADA_RECALL where CHASSI = :c order by ID",
                              {chassi}, {"STATUS_CONSISTENCIA"}))
        out.push_back(r[0]);
    return out;
}

}  // namespace svcw::test
