#include "platform/posix/db/SociDatabase.h"

#include <soci/firebird/soci-firebird.h>
#include <soci/odbc/soci-odbc.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <soci/version.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "data/PreparedStatements.h"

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

// The two private members below are reached as the SOCI this was written for has them; the
// configure stops on any other SOCI (src/platform/posix/db/CMakeLists.txt says what to read
// again), and so does this, should the compiler see another soci/version.h than the configure.
static_assert(SOCI_VERSION == SVCW_SOCI_CHECKED_VERSION,
              "SOCI is not the version its private members were read for: see "
              "src/platform/posix/db/CMakeLists.txt");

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

// The transaction of a firebird session: one for the session's life, started at the open, in
// which every statement commits by itself as it ends (an autocommit transaction), so each takes
// effect at once without a start and a commit of its own, each a round trip to the server. It
// reads committed data (record versions) and waits on a locked row for the lock time-out at
// most, as the profile's "TransIsolation=ReadCommited" and "WaitOnLocks" ask. A statement that
// fails undoes only its own work; what the statements before it did stays.
//
// A transaction that lives as long as a service's session would hold the database's oldest
// snapshot (and so its garbage collection) back for weeks, although each statement commits: it
// is ended and a new one begun before a statement once it is renewAfter old (a minute), when no
// cursor of the session is open (two round trips a minute).
class FirebirdTransaction {
  public:
    FirebirdTransaction(soci::session& s, std::chrono::seconds lockTimeout,
                        std::chrono::milliseconds renewAfter)
        : backend_(*static_cast<soci::firebird_session_backend*>(s.get_backend())),
          renewAfter_(renewAfter) {
        tpb_ = {isc_tpb_version3,    isc_tpb_write, isc_tpb_read_committed,
                isc_tpb_rec_version, isc_tpb_wait,  isc_tpb_autocommit};
        if (lockTimeout.count() > 0) {
            const auto seconds = static_cast<std::uint32_t>(lockTimeout.count());
            tpb_.push_back(isc_tpb_lock_timeout);
            tpb_.push_back(4);
            for (int shift = 0; shift < 32; shift += 8)
                tpb_.push_back(static_cast<char>((seconds >> shift) & 0xFF));
        }
        // The backend may have begun one of its own at the attach; nothing ran in it.
        isc_tr_handle& handle = backend_.*transactionHandleMember();
        if (handle != 0) {
            ISC_STATUS status[20] = {};
            if (isc_rollback_transaction(status, &handle) != 0)
                throw EDatabaseError(firebirdMessage(status));
            handle = 0;
        }
        begin(false);
    }

    // Before each statement: the session's transaction, started again should it have ended,
    // and renewed when it is old and no cursor would close with it.
    void begin(bool cursorsOpen) {
        isc_tr_handle& handle = backend_.*transactionHandleMember();
        ISC_STATUS status[20] = {};
        if (handle != 0 && !cursorsOpen && Clock::now() - started_ >= renewAfter_) {
            if (isc_commit_transaction(status, &handle) != 0)
                throw EDatabaseError(firebirdMessage(status));
            handle = 0;
        }
        if (handle != 0) return;
        if (isc_start_transaction(status, &handle, 1, &backend_.dbhp_,
                                  static_cast<unsigned short>(tpb_.size()), tpb_.data()) != 0)
            throw EDatabaseError(firebirdMessage(status));
        started_ = Clock::now();
    }

  private:
    using Clock = std::chrono::steady_clock;

    soci::firebird_session_backend& backend_;
    std::chrono::milliseconds renewAfter_;
    std::vector<char> tpb_;
    Clock::time_point started_;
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

// A statement prepared once on its session and run again with new values: its values are bound
// by reference to texts it owns, and a run copies the new values into them. A select's rows
// come into row_. Reused, a statement costs the database one execute instead of a prepare (two
// on firebird, whose backend prepares a throw-away copy first), an execute and a release.
class PreparedStatement {
  public:
    PreparedStatement(soci::session& s, const std::string& sql, std::size_t params, bool select,
                      const std::string& backend, const DatabaseWaits& waits)
        : values_(params), st_(s), backend_(backend) {
        for (std::string& v : values_) st_.exchange(soci::use(v));
        if (select) st_.exchange(soci::into(row_));
        st_.alloc();
        if (backend_ == "odbc" && waits.queryTimeout.count() > 0) {
            // A driver that knows no time-out refuses it; its statements then run unbounded,
            // as they would without this setting, rather than not at all.
            SQLSetStmtAttr(
                odbc()->hstmt_, SQL_ATTR_QUERY_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(waits.queryTimeout.count())), 0);
        }
        st_.prepare(sql);
        st_.define_and_bind();
    }

    // The firebird handle is freed here, its failure ignored (a lost link's statements go with
    // the attachment), so that the backend finds nothing to free and has nothing to throw.
    ~PreparedStatement() {
        if (backend_ != "firebird") return;
        auto* fb = static_cast<soci::firebird_statement_backend*>(st_.get_backend());
        if (fb == nullptr || fb->stmtp_ == 0) return;
        ISC_STATUS status[20] = {};
        isc_dsql_free_statement(status, &fb->stmtp_, DSQL_drop);
        fb->stmtp_ = 0;
    }

    PreparedStatement(const PreparedStatement&) = delete;
    PreparedStatement& operator=(const PreparedStatement&) = delete;

    // Runs the statement with these values (as many as it was prepared with); a select fetches
    // its first row and says whether there was one.
    bool run(const std::vector<std::string>& params) {
        std::copy(params.begin(), params.end(), values_.begin());
        return st_.execute(true);
    }

    bool fetch() { return st_.fetch(); }

    // Ends a select's cursor, so that the statement holds nothing on the database until it
    // runs again: an SQLite statement left stepping keeps its read lock (and so keeps every
    // later write of the connection from committing), an ODBC cursor left open keeps the
    // statement from running again.
    void closeCursor() noexcept {
        if (backend_ == "sqlite3") {
            auto* lite = static_cast<soci::sqlite3_statement_backend*>(st_.get_backend());
            sqlite_api::sqlite3_reset(lite->stmt_);
            lite->databaseReady_ = true;
        } else if (backend_ == "odbc") {
            SQLFreeStmt(odbc()->hstmt_, SQL_CLOSE);
        } else if (backend_ == "firebird") {
            // Sent with the next call that waits for the server; no round trip of its own.
            auto* fb = static_cast<soci::firebird_statement_backend*>(st_.get_backend());
            ISC_STATUS status[20] = {};
            isc_dsql_free_statement(status, &fb->stmtp_, DSQL_close);
        }
    }

    const soci::row& row() const { return row_; }

    // Whether a cursor of it is open: a second select of the same text meanwhile gets a
    // statement of its own.
    bool busy = false;

  private:
    soci::odbc_statement_backend* odbc() {
        return static_cast<soci::odbc_statement_backend*>(st_.get_backend());
    }

    std::vector<std::string> values_;  // bound by reference: never resized
    soci::row row_;                    // a select fetches into it
    soci::statement st_;
    std::string backend_;
};

// An open select on a prepared statement. SOCI fetches the first row as the statement runs;
// next() hands it out first. Closing it closes the statement's cursor and hands the statement
// back for the next run.
class SociCursor final : public DatabaseCursor {
  public:
    SociCursor(std::shared_ptr<PreparedStatement> st, const std::vector<std::string>& params,
               int& openCursors)
        : st_(std::move(st)), openCursors_(openCursors) {
        st_->busy = true;
        ++openCursors_;
        try {
            firstPending_ = st_->run(params);
        } catch (...) {
            release();
            throw;
        }
    }

    ~SociCursor() override { release(); }

    SociCursor(const SociCursor&) = delete;
    SociCursor& operator=(const SociCursor&) = delete;

    bool next() override {
        try {
            if (started_) {
                if (!st_->fetch()) return false;
            } else {
                started_ = true;
                if (!firstPending_) return false;
            }
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
        const soci::row& row = st_->row();
        columns_.clear();
        values_.clear();
        for (std::size_t i = 0; i < row.size(); ++i) {
            columns_.push_back(row.get_properties(i).get_name());
            values_.push_back(columnText(row, i));
        }
        return true;
    }

    const std::vector<std::string>& columns() const override { return columns_; }
    const std::vector<std::optional<std::string>>& values() const override { return values_; }

  private:
    void release() noexcept {
        st_->closeCursor();
        st_->busy = false;
        --openCursors_;
    }

    std::shared_ptr<PreparedStatement> st_;
    int& openCursors_;  // the session's count
    bool started_ = false;
    bool firstPending_ = false;
    std::vector<std::string> columns_;
    std::vector<std::optional<std::string>> values_;
};

class SociSession final : public DatabaseSession {
  public:
    SociSession(const DriverTarget& target, const DatabaseWaits& waits,
                const SociDatabaseOptions& options)
        : backend_(target.backend), waits_(waits) {
        try {
            session_->open(target.backend, target.connectString);
            if (backend_ == "sqlite3" && waits_.busyTimeout.count() > 0)
                *session_ << "pragma busy_timeout = " + std::to_string(waits_.busyTimeout.count());
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
        // The firebird backend runs every statement inside a transaction; the system wants
        // each statement to take effect at once, so the session's transaction commits each
        // statement as it ends. The other backends run in autocommit.
        if (backend_ == "firebird") {
            try {
                firebird_.emplace(*session_, waits_.lockTimeout, options.firebirdRenewal);
            } catch (...) {
                closeFirebird(*session_);
                throw;
            }
        }
    }

    ~SociSession() override {
        // The statements go before the session that they were prepared on.
        statements_.clear();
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

    std::unique_ptr<DatabaseCursor> query(const std::string& sql,
                                          const std::vector<std::string>& params) override {
        return run<std::unique_ptr<DatabaseCursor>>(sql, params, true, [&](auto st) {
            return std::make_unique<SociCursor>(std::move(st), params, openCursors_);
        });
    }

    void execute(const std::string& sql, const std::vector<std::string>& params) override {
        run<bool>(sql, params, false, [&](auto st) { return st->run(params); });
    }

    // Every statement has taken effect as it ended.
    void commit() override {}
    void rollback() override {}

    bool linkAlive() noexcept override {
        try {
            if (session_->is_connected()) return true;
        } catch (...) {
        }
        return false;
    }

  private:
    // Runs a statement on its prepared form, preparing it first when the session has none free.
    // A statement that fails is dropped, so that whatever state the failure left it in, the
    // next run prepares it anew.
    template <typename Result, typename Use>
    Result run(const std::string& sql, const std::vector<std::string>& params, bool select,
               Use use) {
        if (firebird_) firebird_->begin(openCursors_ > 0);
        const std::string key = statementKey(sql, params.size(), select);
        try {
            std::shared_ptr<PreparedStatement> st = statements_.take(key);
            if (!st) {
                st = std::make_shared<PreparedStatement>(*session_, sql, params.size(), select,
                                                         backend_, waits_);
                statements_.put(key, st);
            }
            try {
                return use(st);
            } catch (...) {
                statements_.drop(key, st);
                throw;
            }
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    std::string backend_;
    DatabaseWaits waits_;
    std::unique_ptr<soci::session> session_ = std::make_unique<soci::session>();
    std::optional<FirebirdTransaction> firebird_;
    int openCursors_ = 0;
    PreparedStatements<PreparedStatement> statements_;
};

// The drivers of unixODBC's odbcinst.ini, as SQLDrivers lists them.
std::vector<std::string> unixOdbcDrivers() {
    std::vector<std::string> names;
    SQLHENV raw = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw))) return names;
    const std::unique_ptr<void, void (*)(void*)> env(
        raw, [](void* h) { SQLFreeHandle(SQL_HANDLE_ENV, h); });
    SQLSetEnvAttr(raw, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLCHAR description[512] = {};
        SQLCHAR attributes[2048] = {};
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        if (!SQL_SUCCEEDED(SQLDrivers(raw, direction, description, sizeof description,
                                      &descriptionLength, attributes, sizeof attributes,
                                      &attributesLength)))
            break;
        direction = SQL_FETCH_NEXT;
        names.emplace_back(reinterpret_cast<const char*>(description));
    }
    return names;
}

class SociDriver final : public DatabaseDriver {
  public:
    explicit SociDriver(const SociDatabaseOptions& options) : options_(options) {}

    DriverDefaults defaults() const override {
        return {
            {"firebird", "odbc", "sqlite3"},
            {
                // Firebird: a database "host:path" goes to that server, a bare path opens the
                // embedded engine.
                {"DevartInterBase",
                 {"firebird", "service=${DataBase} user=${User_Name} password=${Password}", {}}},
                // ODBC: the vendors' driver names in unixODBC's odbcinst.ini, newest first;
                // the name in each connect is the one used when none of them is installed.
                {"DevartSQLServer",
                 {"odbc",
                  "DRIVER={FreeTDS};SERVER=${HostName};PORT=1433;DATABASE=${DataBase};"
                  "UID=${User_Name};PWD=${Password};ClientCharset=UTF-8",
                  {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server", "FreeTDS"}}},
                {"DevartOracle",
                 {"odbc",
                  "DRIVER={Oracle};DBQ=${Database};UID=${User_Name};PWD=${Password}",
                  {"Oracle", "Oracle * ODBC driver"}}},
                {"Informix",
                 {"odbc",
                  "DRIVER={IBM INFORMIX ODBC DRIVER};SERVER=${HostName};"
                  "DATABASE=${Database};UID=${User_Name};PWD=${Password}",
                  {"IBM INFORMIX ODBC DRIVER (64-bit)", "IBM INFORMIX ODBC DRIVER"}}},
            },
        };
    }

    std::vector<std::string> installedOdbcDrivers() const override { return unixOdbcDrivers(); }

    // $SVCWSTAVRO_CONFIG_DIR/drivers.conf, /etc/svcwstavro/drivers.conf when it is not set.
    std::string defaultDriversFile() const override {
        const char* dir = std::getenv("SVCWSTAVRO_CONFIG_DIR");
        std::string base = (dir != nullptr && *dir != '\0') ? dir : "/etc/svcwstavro";
        if (base.back() != '/') base += '/';
        return base + "drivers.conf";
    }

    std::unique_ptr<DatabaseSession> open(const DriverTarget& target,
                                          const DatabaseWaits& waits) override {
        return std::make_unique<SociSession>(target, waits, options_);
    }

  private:
    SociDatabaseOptions options_;
};

}  // namespace

std::unique_ptr<DatabaseDriver> makeSociDatabase(const SociDatabaseOptions& options) {
    return std::make_unique<SociDriver>(options);
}

}  // namespace svcw::posix
