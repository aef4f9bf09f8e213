#pragma once

// The port through which the connection reaches a database. The core keeps the profiles, the
// driver map, the datasets and the failure rules; an adapter (SOCI on Linux, ODBC on Windows)
// opens a session on a backend with a connection string, runs statements with their values
// bound as text, and hands rows back as text. Every failure is an EDatabaseError carrying the
// driver's message.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DriverMap.h"
#include "util/SettingsCatalogue.h"

namespace svcw {

// How long a statement may wait on the database, so that no cycle (and so no stop) waits
// without end on a lock that another application holds. Zero leaves the driver's own
// behaviour. A statement that runs out of time fails with the driver's message. The defaults are
// the settings catalogue's.
struct DatabaseWaits {
    // SQLite: how long a statement waits for a database that another connection holds locked.
    std::chrono::milliseconds busyTimeout{setting::kBusyTimeoutMs.defaultValue};
    // Firebird: how long a statement waits for a row that another transaction holds locked.
    std::chrono::seconds lockTimeout{setting::kLockTimeoutSec.defaultValue};
    // ODBC: how long the driver lets one statement run.
    std::chrono::seconds queryTimeout{setting::kQueryTimeoutSec.defaultValue};
};

// The rows of a select that ran.
class DatabaseCursor {
  public:
    virtual ~DatabaseCursor() = default;
    // Moves to the next row (the first one at the first call); false when none is left.
    virtual bool next() = 0;
    // Names of the columns, as the database reports them.
    virtual const std::vector<std::string>& columns() const = 0;
    // The current row's values as text, one per column; std::nullopt is NULL. Numbers come as
    // their decimal text, dates and times as "YYYY-MM-DD HH:MM:SS".
    virtual const std::vector<std::optional<std::string>>& values() const = 0;
};

// One open connection. The statements take their values in the order of their ":name"
// placeholders. A cursor lives no longer than the session that made it. A session keeps each
// statement text prepared once it has run and runs it again with the new values (a round trip
// to a database server instead of three or more); what it keeps goes with it when it closes or
// its link is lost. Every statement takes effect as it ends.
class DatabaseSession {
  public:
    virtual ~DatabaseSession() = default;
    virtual std::unique_ptr<DatabaseCursor> query(const std::string& sql,
                                                  const std::vector<std::string>& params) = 0;
    virtual void execute(const std::string& sql, const std::vector<std::string>& params) = 0;
    // Makes the work done so far take effect where the backend keeps a transaction running;
    // nothing where every statement commits by itself.
    virtual void commit() = 0;
    // Undoes the work of a failed statement, where the backend keeps a transaction running.
    virtual void rollback() = 0;
    // Whether the link to the database still answers (false: the server went away).
    virtual bool linkAlive() noexcept = 0;
};

// The platform's database access. The process entry owns it and hands it to the connections
// that open sessions through it, which it outlives.
class DatabaseDriver {
  public:
    virtual ~DatabaseDriver() = default;
    virtual DriverDefaults defaults() const = 0;
    // Where drivers.conf is read when the connection names no file.
    virtual std::string defaultDriversFile() const = 0;
    // The ODBC drivers this process can load (SQLDrivers), in the order listed; none where the
    // platform has no ODBC driver manager.
    virtual std::vector<std::string> installedOdbcDrivers() const { return {}; }
    // Drivers installed for 32-bit programs only, which this (64-bit) process cannot load.
    virtual std::vector<std::string> odbcDrivers32BitOnly() const { return {}; }
    // Opens a session; throws EDatabaseError with the driver's message.
    virtual std::unique_ptr<DatabaseSession> open(const DriverTarget& target,
                                                  const DatabaseWaits& waits) = 0;
};

}  // namespace svcw
