#include "data/SqlConnection.h"

#include "data/DatabaseError.h"
#include "data/DriverMap.h"
#include "data/SqlDataSet.h"

namespace svcw {

TSQLConnection::TSQLConnection(DatabaseDriver& driver) : driver_(driver) {}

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

void TSQLConnection::open() {
    if (session_) return;
    DriverMap map(driver_.defaults());
    map.loadFile(DriversFile.empty() ? driver_.defaultDriversFile() : DriversFile);
    const std::string name = effectiveDriverName();
    // The installed ODBC drivers are listed only for an entry that chooses among them.
    const DriverEntry* entry = map.find(name);
    const std::vector<std::string> installed = entry != nullptr && !entry->odbcDrivers.empty()
                                                   ? driver_.installedOdbcDrivers()
                                                   : std::vector<std::string>{};
    const DriverTarget target = map.resolve(name, Params, installed);
    session_ = driver_.open(target, Waits);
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
