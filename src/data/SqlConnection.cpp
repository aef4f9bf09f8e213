#include "data/SqlConnection.h"

#include "data/DatabaseError.h"
#include "data/DriverMap.h"
#include "data/SqlDataSet.h"

namespace svcw {

TSQLConnection::TSQLConnection(DatabaseDriver& driver, DatabaseWaits waits, std::string driversFile)
    : driver_(driver), waits_(waits), driversFile_(std::move(driversFile)) {}

TSQLConnection::~TSQLConnection() {
    close();
}

bool TSQLConnection::connected() const {
    return session_ != nullptr;
}

std::string TSQLConnection::effectiveDriverName() const {
    for (const std::string& line : Params) {
        if (line.rfind("DriverName=", 0) == 0) return line.substr(11);
    }
    return DriverName;
}

ConnectionPlan TSQLConnection::plan() const {
    ConnectionPlan plan;
    DriverMap map(driver_.defaults());
    map.loadFile(driversFile_.empty() ? driver_.defaultDriversFile() : driversFile_);
    plan.driverName = effectiveDriverName();
    // The installed ODBC drivers are listed only for an entry that chooses among them.
    if (const DriverEntry* entry = map.find(plan.driverName)) {
        plan.entry = *entry;
        if (!entry->odbcDrivers.empty()) plan.installed = driver_.installedOdbcDrivers();
    }
    plan.target = map.resolve(plan.driverName, Params, plan.installed);
    return plan;
}

void TSQLConnection::open() {
    if (session_) return;
    open(plan());
}

void TSQLConnection::open(const ConnectionPlan& plan) {
    if (session_) return;
    session_ = driver_.open(plan.target, waits_);
}

void TSQLConnection::close() noexcept {
    if (!session_) return;
    // The session goes out of reach first, so that the datasets' closing commits nothing;
    // their statements go before the session itself. A session whose link is gone closes
    // without a word: it is gone either way.
    std::unique_ptr<DatabaseSession> s = std::move(session_);
    for (TSQLDataSet* ds : dataSets_) ds->close();
    s.reset();
}

void TSQLConnection::attach(TSQLDataSet* dataSet) {
    dataSets_.push_back(dataSet);
}

void TSQLConnection::detach(TSQLDataSet* dataSet) noexcept {
    std::erase(dataSets_, dataSet);
}

DatabaseSession& TSQLConnection::session() {
    open();
    return *session_;
}

void TSQLConnection::statementDone() {
    if (!session_) return;
    try {
        session_->commit();
    } catch (const EDatabaseError&) {
        statementFailed();
        throw;
    }
}

void TSQLConnection::statementFailed() noexcept {
    if (!session_) return;
    bool alive = session_->linkAlive();
    if (alive) {
        try {
            session_->rollback();
        } catch (...) {
            alive = false;
        }
    }
    if (!alive) close();
}

}  // namespace svcw
