#pragma once

// Real databases for the data tests, each a fresh one in a temporary folder with the two tables
// of the recall cycle: SQLite (through the sqlite3 backend), Firebird embedded, the Firebird
// server started by scripts/services.d/firebird.sh, SQLite through its ODBC driver, and a
// database of the PostgreSQL server of scripts/services.d/postgresql.sh through its ODBC driver.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/DatabasePort.h"

namespace svcw {
class TSQLConnection;
}  // namespace svcw

namespace svcw::test {

enum class Backend { Sqlite, FirebirdEmbedded, firebirdServer, OdbcSqlite, OdbcPostgres };

std::string backendName(Backend b);

// The Linux driver, shared by every connection of the test program, as the process entry's is
// by every connection of the service.
DatabaseDriver& testDriver();

// The test program's driver with driversFile as its default drivers.conf, for a data module
// the test does not make itself (the service run makes one at its start with the default file).
class DriverWithFile final : public DatabaseDriver {
  public:
    explicit DriverWithFile(std::string driversFile) : driversFile_(std::move(driversFile)) {}
    DriverDefaults defaults() const override { return testDriver().defaults(); }
    std::string defaultDriversFile() const override { return driversFile_; }
    std::vector<std::string> installedOdbcDrivers() const override {
        return testDriver().installedOdbcDrivers();
    }
    std::unique_ptr<DatabaseSession> open(const DriverTarget& target,
                                          const DatabaseWaits& waits) override {
        return testDriver().open(target, waits);
    }

  private:
    std::string driversFile_;
};

using Row = std::vector<std::optional<std::string>>;

class TestDatabase {
  public:
    // Creates the database and its tables. When the backend cannot run here (no Firebird
    // server was started), available() is false and skipReason() says why.
    TestDatabase(Backend backend, const TempDir& dir);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool available() const { return skipReason_.empty(); }
    const std::string& skipReason() const { return skipReason_; }

    // Arguments of ConectaBanco for this database, and the drivers.conf to use.
    std::string banco, host, database, user, password;
    std::string driversFile;

    // Applies this database's profile to a connection (made with driversFile).
    void configure(TSQLConnection& c) const;

    // Runs statements and queries on a connection of its own.
    void exec(const std::string& sql, const std::vector<std::string>& params = {}) const;
    std::vector<Row> query(const std::string& sql, const std::vector<std::string>& params = {},
                           const std::vector<std::string>& columns = {}) const;

    // A pending request row.
    void addRequest(const std::optional<std::string>& chassi,
                    const std::optional<std::string>& dn = "1234",
                    const std::optional<std::string>& accessKey = "KEY",
                    const std::optional<std::string>& option = "7") const;
    // CAMPANHA, DESCR_CAMPANHA, STATUS of a chassis's campaign rows, ordered by CAMPANHA.
    std::vector<Row> campaigns(const std::string& chassi) const;
    // STATUS_CONSISTENCIA of the requests of a chassis, in insertion order.
    std::vector<std::optional<std::string>> status(const std::string& chassi) const;

    Backend backend() const { return backend_; }

  private:
    Backend backend_;
    std::string skipReason_;
    std::string postgresServer_;  // dropped at the end when set
    mutable int nextId_ = 1;
};

// Runs a shell command; throws with its output when it fails.
void runCommand(const std::string& command);

}  // namespace svcw::test
