#include "data/SqlConnection.h"

#include <soci/soci.h>

#include "data/DatabaseError.h"
#include "data/DriverMap.h"
#include "data/SqlDataSet.h"

namespace svcw {

TSQLConnection::TSQLConnection() = default;

TSQLConnection::~TSQLConnection() {
    Close();
}

bool TSQLConnection::Connected() const {
    return session_ != nullptr;
}

std::string TSQLConnection::EffectiveDriverName() const {
    for (const std::string& line : Params) {
        if (line.rfind("DriverName=", 0) == 0) return line.substr(11);
    }
    return DriverName;
}

void TSQLConnection::Open() {
    if (session_) return;
    DriverMap map;
    map.LoadFile(DriversFile.empty() ? DefaultDriversFile() : DriversFile);
    const DriverTarget target = map.Resolve(EffectiveDriverName(), Params);
    try {
        session_ = std::make_unique<soci::session>(target.backend, target.connectString);
    } catch (const soci::soci_error& e) {
        throw EDatabaseError(e.get_error_message());
    }
    // The firebird backend runs every statement inside a transaction of its own making; the
    // system wants each statement to take effect at once, so it is committed after each.
    commitEach_ = target.backend == "firebird";
}

void TSQLConnection::Close() noexcept {
    if (!session_) return;
    // The session goes out of reach first, so that the datasets' closing commits nothing;
    // their statements go before the session itself.
    std::unique_ptr<soci::session> s = std::move(session_);
    for (TSQLDataSet* ds : dataSets_) ds->Close();
    try {
        s->close();
    } catch (...) {
        // A connection whose link is gone cannot be closed cleanly; it is gone either way.
    }
}

void TSQLConnection::Attach(TSQLDataSet* dataSet) {
    dataSets_.push_back(dataSet);
}

void TSQLConnection::Detach(TSQLDataSet* dataSet) noexcept {
    std::erase(dataSets_, dataSet);
}

soci::session& TSQLConnection::Session() {
    Open();
    return *session_;
}

void TSQLConnection::StatementDone() {
    if (session_ && commitEach_) {
        try {
            session_->commit();
        } catch (const soci::soci_error& e) {
            StatementFailed();
            throw EDatabaseError(e.get_error_message());
        }
    }
}

void TSQLConnection::StatementFailed() noexcept {
    if (!session_) return;
    bool alive = false;
    try {
        alive = session_->is_connected();
    } catch (...) {
    }
    if (alive && commitEach_) {
        try {
            session_->rollback();
        } catch (...) {
            alive = false;
        }
    }
    if (!alive) Close();
}

}  // namespace svcw
