#pragma once

// The system's database connection: the properties and ordered parameter lines of a profile,
// opened through the driver map on a backend of the platform's database driver. Opening an open
// connection and closing a closed one do nothing; a failed open leaves it closed with its settings
// unchanged.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DatabasePort.h"

namespace svcw {

class TSQLDataSet;

// What an open of the connection takes: the driver name it goes by, that name's entry in the
// driver map, the ODBC drivers installed (listed only for an entry that chooses among them) and
// the backend with its connection string.
struct ConnectionPlan {
    std::string driverName;
    std::optional<DriverEntry> entry;
    std::vector<std::string> installed;
    DriverTarget target;
};

class TSQLConnection {
  public:
    // Opens its sessions through driver, which outlives it, reading the driver map's overrides
    // from driversFile (empty: the driver's default file) at every open and handing the driver
    // the bounds of the database's waits.
    explicit TSQLConnection(DatabaseDriver& driver, DatabaseWaits waits = {},
                            std::string driversFile = {});
    ~TSQLConnection();
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;

    std::string DriverName;
    std::string ConnectionName;
    std::string GetDriverFunc;
    std::string LibraryName;
    std::string VendorLib;
    bool LoginPrompt = false;
    bool LoadParamsOnConnect = false;
    // Ordered "Name=Value" lines.
    std::vector<std::string> Params;

    bool connected() const;
    // Throws EDatabaseError with the layer's message when the open fails.
    void open();
    // The same with the plan made for it (see plan()).
    void open(const ConnectionPlan& plan);
    // What an open would take now, from the properties, the parameter lines and drivers.conf;
    // throws EDatabaseError as Open does when drivers.conf or the driver name is wrong.
    ConnectionPlan plan() const;
    // Closes the datasets on it first. Never throws.
    void close() noexcept;

    // The driver name the open uses: a "DriverName" line when the list has one, else the
    // property.
    std::string effectiveDriverName() const;

    // The driver the connection opens its sessions through.
    DatabaseDriver& driver() const { return driver_; }

    // For the datasets: the open session (opening the connection first when it is closed).
    DatabaseSession& session();
    // Ends the statement's work: commits on backends that keep a transaction running.
    void statementDone();
    // After a failed statement: closes the connection when the link to the database is gone,
    // so that the next statement opens it again.
    void statementFailed() noexcept;

    // Datasets register themselves so that closing the connection closes them.
    void attach(TSQLDataSet* dataSet);
    void detach(TSQLDataSet* dataSet) noexcept;

  private:
    DatabaseDriver& driver_;
    const DatabaseWaits waits_;
    const std::string driversFile_;
    std::unique_ptr<DatabaseSession> session_;
    std::vector<TSQLDataSet*> dataSets_;
};

}  // namespace svcw
