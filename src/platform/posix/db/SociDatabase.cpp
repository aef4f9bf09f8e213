#include "platform/posix/db/SociDatabase.h"

#include <soci/firebird/soci-firebird.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "data/DatabaseError.h"
#include "data/DatabasePort.h"

namespace svcw::posix {
namespace {

std::string doubleText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

std::string dateText(const std::tm& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::optional<std::string> columnText(const soci::row& r, std::size_t i) {
    if (r.get_indicator(i) == soci::i_null) return std::nullopt;
    switch (r.get_properties(i).get_data_type()) {
        case soci::dt_string:
        case soci::dt_xml:
        case soci::dt_blob:
            return r.get<std::string>(i);
        case soci::dt_double:
            return doubleText(r.get<double>(i));
        case soci::dt_integer:
            return std::to_string(r.get<int>(i));
        case soci::dt_long_long:
            return std::to_string(r.get<long long>(i));
        case soci::dt_unsigned_long_long:
            return std::to_string(r.get<unsigned long long>(i));
        case soci::dt_date:
            return dateText(r.get<std::tm>(i));
    }
    return std::string();
}

[[noreturn]] void rethrow(const soci::soci_error& e) {
    throw EDatabaseError(e.get_error_message());
}

// The firebird backend keeps its transaction handle private and starts its transactions with
// the client's default parameters, which wait on a locked row for as long as the lock lives.
// To bound that wait the session starts each transaction itself; the handle is reached
// through the explicit instantiation below, where the language does not check access.
isc_tr_handle soci::firebird_session_backend::*transactionHandleMember();

template <isc_tr_handle soci::firebird_session_backend::*Member>
struct TransactionHandleAccess {
    friend isc_tr_handle soci::firebird_session_backend::*transactionHandleMember() {
        return Member;
    }
};
template struct TransactionHandleAccess<&soci::firebird_session_backend::trhp_>;

// The firebird backend detaches in its destructor and throws from there when the detach fails,
// as it does when the link is gone (its destructor detaches even a handle already detached),
// which ends the process. Its session is therefore closed below without that destructor: the
// backend is taken out of the session through its private pointer, reached the same way.
soci::details::session_backend* soci::session::*sessionBackendMember();

template <soci::details::session_backend* soci::session::*Member>
struct SessionBackendAccess {
    friend soci::details::session_backend* soci::session::*sessionBackendMember() { return Member; }
};
template struct SessionBackendAccess<&soci::session::backEnd_>;

std::string firebirdMessage(const ISC_STATUS* status) {
    std::string out;
    char line[512];
    const ISC_STATUS* cursor = status;
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// The transactions of a firebird session: read committed, waiting on a locked row for the
// lock time-out at most (as the profile's "TransIsolation=ReadCommited" and "WaitOnLocks"
// ask), each begun before the session's next statement and ended after it.
class FirebirdTransactions {
  public:
    FirebirdTransactions(soci::session& s, std::chrono::seconds lockTimeout)
        : backend_(*static_cast<soci::firebird_session_backend*>(s.get_backend())) {
        const auto seconds = static_cast<std::uint32_t>(lockTimeout.count());
        tpb_ = {isc_tpb_version3,
                isc_tpb_write,
                isc_tpb_read_committed,
                isc_tpb_rec_version,
                isc_tpb_wait,
                isc_tpb_lock_timeout,
                4,
                static_cast<char>(seconds & 0xFF),
                static_cast<char>((seconds >> 8) & 0xFF),
                static_cast<char>((seconds >> 16) & 0xFF),
                static_cast<char>((seconds >> 24) & 0xFF)};
        // The backend may have begun one of its own at the attach; nothing ran in it.
        end(false);
    }

    // Before each statement.
    void Begin() {
        isc_tr_handle& handle = backend_.*transactionHandleMember();
        if (handle != 0) return;
        ISC_STATUS status[20] = {};
        if (isc_start_transaction(status, &handle, 1, &backend_.dbhp_,
                                  static_cast<unsigned short>(tpb_.size()), tpb_.data()) != 0)
            throw EDatabaseError(firebirdMessage(status));
    }

    void Commit() { end(true); }
    void Rollback() { end(false); }

  private:
    void end(bool commit) {
        isc_tr_handle& handle = backend_.*transactionHandleMember();
        if (handle == 0) return;
        ISC_STATUS status[20] = {};
        const ISC_STATUS rc = commit ? isc_commit_transaction(status, &handle)
                                     : isc_rollback_transaction(status, &handle);
        if (rc != 0) throw EDatabaseError(firebirdMessage(status));
        handle = 0;
    }

    soci::firebird_session_backend& backend_;
    std::vector<char> tpb_;
};

// Closes a firebird session whether its link lives or not, as the backend would: the open
// transaction committed (rolled back when that fails: a dead link's transaction is then only
// released by the client library), the attachment detached, which also frees a lost link's
// socket. Its object is then freed without its destructor, which would detach again; it holds
// nothing but the two handles and plain pointers.
void closeFirebird(soci::session& s) noexcept {
    auto* backend = static_cast<soci::firebird_session_backend*>(s.get_backend());
    if (backend == nullptr) return;
    ISC_STATUS status[20] = {};
    isc_tr_handle& transaction = backend->*transactionHandleMember();
    if (transaction != 0 && isc_commit_transaction(status, &transaction) != 0)
        isc_rollback_transaction(status, &transaction);
    if (backend->dbhp_ != 0) isc_detach_database(status, &backend->dbhp_);
    s.*sessionBackendMember() = nullptr;
    ::operator delete(static_cast<void*>(backend));
}

// Binds the values in order and prepares the statement; into is the row of a select, or null.
// An ODBC statement gets the query time-out before it is prepared.
void prepare(soci::statement& st, const std::string& sql, const std::vector<std::string>& params,
             soci::row* into, const std::string& backend, const DatabaseWaits& waits) {
    for (const std::string& p : params) st.exchange(soci::use(p));
    if (into != nullptr) st.exchange(soci::into(*into));
    st.alloc();
    if (backend == "odbc" && waits.queryTimeout.count() > 0) {
        auto* odbc = static_cast<soci::odbc_statement_backend*>(st.get_backend());
        // A driver that knows no time-out refuses it; its statements then run unbounded, as
        // they would without this setting, rather than not at all.
        SQLSetStmtAttr(
            odbc->hstmt_, SQL_ATTR_QUERY_TIMEOUT,
            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(waits.queryTimeout.count())), 0);
    }
    st.prepare(sql);
    st.define_and_bind();
}

// An open select. SOCI fetches the first row as the statement runs; Next() hands it out first.
class SociCursor final : public DatabaseCursor {
  public:
    SociCursor(soci::session& s, const std::string& sql, std::vector<std::string> params,
               const std::string& backend, const DatabaseWaits& waits)
        : params_(std::move(params)), st_(s) {
        try {
            prepare(st_, sql, params_, &row_, backend, waits);
            firstPending_ = st_.execute(true);
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    bool Next() override {
        try {
            if (started_) {
                if (!st_.fetch()) return false;
            } else {
                started_ = true;
                if (!firstPending_) return false;
            }
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
        columns_.clear();
        values_.clear();
        for (std::size_t i = 0; i < row_.size(); ++i) {
            columns_.push_back(row_.get_properties(i).get_name());
            values_.push_back(columnText(row_, i));
        }
        return true;
    }

    const std::vector<std::string>& Columns() const override { return columns_; }
    const std::vector<std::optional<std::string>>& Values() const override { return values_; }

  private:
    std::vector<std::string> params_;  // the statement refers to them while it runs
    soci::row row_;                    // the statement fetches into it
    soci::statement st_;
    bool started_ = false;
    bool firstPending_ = false;
    std::vector<std::string> columns_;
    std::vector<std::optional<std::string>> values_;
};

class SociSession final : public DatabaseSession {
  public:
    SociSession(const DriverTarget& target, const DatabaseWaits& waits)
        : backend_(target.backend), waits_(waits) {
        try {
            session_->open(target.backend, target.connectString);
            if (backend_ == "sqlite3" && waits_.busyTimeout.count() > 0)
                *session_ << "pragma busy_timeout = " + std::to_string(waits_.busyTimeout.count());
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
        // The firebird backend runs every statement inside a transaction; the system wants
        // each statement to take effect at once, so it is committed after each. The other
        // backends run in autocommit.
        if (backend_ == "firebird" && waits_.lockTimeout.count() > 0)
            firebird_.emplace(*session_, waits_.lockTimeout);
        keepsTransaction_ = backend_ == "firebird";
    }

    ~SociSession() override {
        if (backend_ == "firebird") {
            closeFirebird(*session_);
            return;
        }
        try {
            session_->close();
        } catch (...) {
            // A connection whose link is gone cannot be closed cleanly; it is gone either way.
        }
    }

    SociSession(const SociSession&) = delete;
    SociSession& operator=(const SociSession&) = delete;

    std::unique_ptr<DatabaseCursor> Query(const std::string& sql,
                                          const std::vector<std::string>& params) override {
        if (firebird_) firebird_->Begin();
        return std::make_unique<SociCursor>(*session_, sql, params, backend_, waits_);
    }

    void Execute(const std::string& sql, const std::vector<std::string>& params) override {
        if (firebird_) firebird_->Begin();
        try {
            soci::statement st(*session_);
            prepare(st, sql, params, nullptr, backend_, waits_);
            st.execute(true);
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    void Commit() override {
        if (!keepsTransaction_) return;
        if (firebird_) return firebird_->Commit();
        try {
            session_->commit();
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    void Rollback() override {
        if (!keepsTransaction_) return;
        // A failure here is taken by the caller as a link that is gone.
        if (firebird_) return firebird_->Rollback();
        try {
            session_->rollback();
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    bool LinkAlive() noexcept override {
        try {
            if (session_->is_connected()) return true;
        } catch (...) {
        }
        return false;
    }

  private:
    std::string backend_;
    DatabaseWaits waits_;
    std::unique_ptr<soci::session> session_ = std::make_unique<soci::session>();
    std::optional<FirebirdTransactions> firebird_;
    bool keepsTransaction_ = false;
};

class SociDriver final : public DatabaseDriver {
  public:
    DriverDefaults Defaults() const override {
        return {
            {"firebird", "odbc", "sqlite3"},
            {
                // Firebird: a database "host:path" goes to that server, a bare path opens the
                // embedded engine.
                {"DevartInterBase",
                 {"firebird", "service=${DataBase} user=${User_Name} password=${Password}"}},
                {"DevartSQLServer",
                 {"odbc",
                  "DRIVER={FreeTDS};SERVER=${HostName};PORT=1433;DATABASE=${DataBase};"
                  "UID=${User_Name};PWD=${Password};ClientCharset=UTF-8"}},
                {"DevartOracle",
                 {"odbc", "DRIVER={Oracle};DBQ=${Database};UID=${User_Name};PWD=${Password}"}},
                {"Informix",
                 {"odbc",
                  "DRIVER={IBM INFORMIX ODBC DRIVER};SERVER=${HostName};"
                  "DATABASE=${Database};UID=${User_Name};PWD=${Password}"}},
            },
        };
    }

    // $SVCWSTAVRO_CONFIG_DIR/drivers.conf, /etc/svcwstavro/drivers.conf when it is not set.
    std::string DefaultDriversFile() const override {
        const char* dir = std::getenv("SVCWSTAVRO_CONFIG_DIR");
        std::string base = (dir != nullptr && *dir != '\0') ? dir : "/etc/svcwstavro";
        if (base.back() != '/') base += '/';
        return base + "drivers.conf";
    }

    std::unique_ptr<DatabaseSession> Open(const DriverTarget& target,
                                          const DatabaseWaits& waits) override {
        return std::make_unique<SociSession>(target, waits);
    }
};

}  // namespace

void installSociDatabase() {
    InstallDatabaseDriver(std::make_shared<SociDriver>());
}

}  // namespace svcw::posix
