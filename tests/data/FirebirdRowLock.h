#pragma once

#include <gtest/gtest.h>
#include <ibase.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace svcw::test {

// A row held locked the way another application would: an update in a transaction of its own
// on an attachment of its own, through the client library, until release(). (The service's own
// sessions cannot hold one: each of their statements commits as it ends.)
class FirebirdRowLock {
  public:
    FirebirdRowLock(const std::string& database, const std::string& user,
                    const std::string& password, const std::string& chassis) {
        std::vector<char> dpb{isc_dpb_version1};
        for (const auto& [item, value] :
             {std::pair{isc_dpb_user_name, &user}, std::pair{isc_dpb_password, &password}}) {
            dpb.push_back(static_cast<char>(item));
            dpb.push_back(static_cast<char>(value->size()));
            dpb.insert(dpb.end(), value->begin(), value->end());
        }
        const std::string sql =
            "update INT_CHAMADA_RECALL set NUM_OPCAO = NUM_OPCAO where CHASSI = '" + chassis + "'";
        if (isc_attach_database(status_, 0, database.c_str(), &db_, static_cast<short>(dpb.size()),
                                dpb.data()) != 0 ||
            isc_start_transaction(status_, &tr_, 1, &db_, 0, nullptr) != 0 ||
            isc_dsql_execute_immediate(status_, &db_, &tr_, 0, sql.c_str(), SQL_DIALECT_V6,
                                       nullptr) != 0)
            ADD_FAILURE() << "holding the row: error " << status_[1];
    }
    ~FirebirdRowLock() { release(); }
    FirebirdRowLock(const FirebirdRowLock&) = delete;
    FirebirdRowLock& operator=(const FirebirdRowLock&) = delete;

    void release() {
        std::lock_guard guard(lock_);
        if (tr_ != 0) isc_rollback_transaction(status_, &tr_);
        if (db_ != 0) isc_detach_database(status_, &db_);
        tr_ = 0;
        db_ = 0;
    }

  private:
    std::mutex lock_;
    ISC_STATUS status_[20] = {};
    isc_db_handle db_ = 0;
    isc_tr_handle tr_ = 0;
};

}  // namespace svcw::test
