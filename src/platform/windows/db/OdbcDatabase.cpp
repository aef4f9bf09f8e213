#include "platform/windows/db/OdbcDatabase.h"

// clang-format off
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
// clang-format on

#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "data/PreparedStatements.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {
namespace {

std::wstring wide(const std::string& text) {
    return toWide(text);
}

std::string utf8(const wchar_t* text, std::size_t length) {
    return toUtf8(std::wstring_view(text, length));
}

SQLWCHAR* sqlText(std::wstring& text) {
    return reinterpret_cast<SQLWCHAR*>(text.data());
}

// One owner per ODBC handle; freeing never throws.
template <SQLSMALLINT Type>
struct HandleFree {
    void operator()(void* handle) const noexcept { SQLFreeHandle(Type, handle); }
};
template <SQLSMALLINT Type>
using Handle = std::unique_ptr<void, HandleFree<Type>>;

template <SQLSMALLINT Type>
Handle<Type> allocate(SQLHANDLE parent, const char* what) {
    SQLHANDLE h = SQL_NULL_HANDLE;
    if (!SQL_SUCCEEDED(SQLAllocHandle(Type, parent, &h)))
        throw EDatabaseError(std::string("allocating ") + what +
                             ": the ODBC driver manager failed");
    return Handle<Type>(h);
}

// The diagnostic records of a handle, each as "[SQLSTATE] (native code) message".
struct Diagnostics {
    std::string text;
    bool linkLost = false;  // a connection exception (SQLSTATE class 08)
};

Diagnostics diagnose(SQLSMALLINT type, SQLHANDLE handle) {
    Diagnostics d;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLWCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, record, state, &native, message,
                                          static_cast<SQLSMALLINT>(std::size(message)), &length)))
            break;
        const std::string sqlState = utf8(reinterpret_cast<const wchar_t*>(state), 5);
        const std::size_t chars = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)), std::size(message) - 1);
        if (!d.text.empty()) d.text += "; ";
        d.text += "[" + sqlState + "] (" + std::to_string(native) + ") " +
                  utf8(reinterpret_cast<const wchar_t*>(message), chars);
        if (sqlState.rfind("08", 0) == 0) d.linkLost = true;
    }
    if (d.text.empty()) d.text = "the ODBC driver gave no diagnostic";
    return d;
}

// Checks an ODBC return code: a failure throws "<what>: <diagnostics>" and records whether the
// link to the database went with it. SQL_NO_DATA (a searched update that matched no row) is
// no failure.
void check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what, bool& linkLost) {
    if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return;
    const Diagnostics d = diagnose(type, handle);
    if (d.linkLost) linkLost = true;
    throw EDatabaseError(std::string(what) + ": " + d.text);
}

// A statement prepared once on the connection and run again with new values, bound as wide
// text. Reused, it costs the database one execute instead of a prepare, an execute and a
// release (with some drivers a describe and a release of the server's statement as well).
class PreparedStatement {
  public:
    PreparedStatement(SQLHDBC dbc, const DatabaseWaits& waits, const std::string& sql,
                      std::size_t params, bool& linkLost)
        : stmt_(allocate<SQL_HANDLE_STMT>(dbc, "a statement")),
          linkLost_(linkLost),
          values_(params),
          lengths_(params) {
        // A driver that knows no time-out refuses it; its statements then run unbounded, as
        // they would without this setting, rather than not at all.
        if (waits.queryTimeout.count() > 0)
            SQLSetStmtAttrW(
                stmt_.get(), SQL_ATTR_QUERY_TIMEOUT,
                reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(waits.queryTimeout.count())), 0);
        std::wstring text = wide(odbcMarkers(sql));
        check(SQLPrepareW(stmt_.get(), sqlText(text), SQL_NTS), "preparing statement");
    }

    // Runs it with these values, as many as it was prepared with. The values are bound again
    // for each run, as their texts move; binding stays inside the driver.
    void run(const std::vector<std::string>& params) {
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values_[i] = wide(params[i]);
            lengths_[i] = static_cast<SQLLEN>(values_[i].size() * sizeof(wchar_t));
            check(
                SQLBindParameter(stmt_.get(), static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                 SQL_C_WCHAR, SQL_WVARCHAR, std::max<SQLULEN>(values_[i].size(), 1),
                                 0, values_[i].data(), lengths_[i], &lengths_[i]),
                "binding a value");
        }
        check(SQLExecute(stmt_.get()), "executing statement");
    }

    // Ends a select's cursor, so that the statement can run again and holds nothing meanwhile.
    void closeCursor() noexcept { SQLFreeStmt(stmt_.get(), SQL_CLOSE); }

    SQLHSTMT get() const { return stmt_.get(); }
    void check(SQLRETURN rc, const char* what) const {
        windows::check(rc, SQL_HANDLE_STMT, stmt_.get(), what, linkLost_);
    }

    // Whether a cursor of it is open: a second select of the same text meanwhile gets a
    // statement of its own.
    bool busy = false;

  private:
    Handle<SQL_HANDLE_STMT> stmt_;
    bool& linkLost_;
    std::vector<std::wstring> values_;
    std::vector<SQLLEN> lengths_;
};

bool isDateType(SQLSMALLINT t) {
    return t == SQL_TYPE_DATE || t == SQL_TYPE_TIMESTAMP || t == SQL_DATE || t == SQL_TIMESTAMP;
}

bool isFloatType(SQLSMALLINT t) {
    return t == SQL_FLOAT || t == SQL_REAL || t == SQL_DOUBLE;
}

// An open select on a prepared statement; closing it closes the statement's cursor and hands
// the statement back for the next run.
class OdbcCursor final : public DatabaseCursor {
  public:
    OdbcCursor(std::shared_ptr<PreparedStatement> st, const std::vector<std::string>& params)
        : owner_(std::move(st)), st_(*owner_) {
        st_.busy = true;
        try {
            st_.run(params);
            describe();
        } catch (...) {
            release();
            throw;
        }
    }

    ~OdbcCursor() override { release(); }

    OdbcCursor(const OdbcCursor&) = delete;
    OdbcCursor& operator=(const OdbcCursor&) = delete;

    bool next() override {
        const SQLRETURN rc = SQLFetch(st_.get());
        if (rc == SQL_NO_DATA) return false;
        st_.check(rc, "fetching a row");
        values_.clear();
        for (std::size_t i = 0; i < columns_.size(); ++i)
            values_.push_back(read(static_cast<SQLUSMALLINT>(i + 1), types_[i]));
        return true;
    }

    const std::vector<std::string>& columns() const override { return columns_; }
    const std::vector<std::optional<std::string>>& values() const override { return values_; }

  private:
    void release() noexcept {
        st_.closeCursor();
        st_.busy = false;
    }

    void describe() {
        SQLSMALLINT count = 0;
        st_.check(SQLNumResultCols(st_.get(), &count), "reading the result's columns");
        for (SQLUSMALLINT i = 1; i <= count; ++i) {
            SQLWCHAR name[256] = {};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            st_.check(SQLDescribeColW(st_.get(), i, name, static_cast<SQLSMALLINT>(std::size(name)),
                                      &nameLength, &type, &size, &digits, &nullable),
                      "reading the result's columns");
            columns_.push_back(utf8(
                reinterpret_cast<const wchar_t*>(name),
                std::min<std::size_t>(static_cast<std::size_t>(nameLength), std::size(name) - 1)));
            types_.push_back(type);
        }
    }

    std::optional<std::string> read(SQLUSMALLINT column, SQLSMALLINT type) {
        SQLLEN indicator = 0;
        char buf[64];
        if (isDateType(type)) {
            SQL_TIMESTAMP_STRUCT t{};
            st_.check(SQLGetData(st_.get(), column, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator),
                      "reading a column");
            if (indicator == SQL_NULL_DATA) return std::nullopt;
            std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day,
                          t.hour, t.minute, t.second);
            return std::string(buf);
        }
        if (isFloatType(type)) {
            double v = 0;
            st_.check(SQLGetData(st_.get(), column, SQL_C_DOUBLE, &v, sizeof v, &indicator),
                      "reading a column");
            if (indicator == SQL_NULL_DATA) return std::nullopt;
            std::snprintf(buf, sizeof buf, "%.15g", v);
            return std::string(buf);
        }
        // Everything else as the driver's own text, read in pieces of any length.
        std::wstring text;
        wchar_t piece[1024];
        for (;;) {
            const SQLRETURN rc =
                SQLGetData(st_.get(), column, SQL_C_WCHAR, piece, sizeof piece, &indicator);
            if (rc == SQL_NO_DATA) break;
            st_.check(rc, "reading a column");
            if (indicator == SQL_NULL_DATA) return std::nullopt;
            const std::size_t room = std::size(piece) - 1;
            const std::size_t got = (indicator == SQL_NO_TOTAL ||
                                     static_cast<std::size_t>(indicator) / sizeof(wchar_t) > room)
                                        ? room
                                        : static_cast<std::size_t>(indicator) / sizeof(wchar_t);
            text.append(piece, got);
            if (rc == SQL_SUCCESS) break;  // SQL_SUCCESS_WITH_INFO: more to come
        }
        return utf8(text.data(), text.size());
    }

    std::shared_ptr<PreparedStatement> owner_;
    PreparedStatement& st_;
    std::vector<std::string> columns_;
    std::vector<SQLSMALLINT> types_;
    std::vector<std::optional<std::string>> values_;
};

// Disconnects the connection handle before it is freed.
struct Disconnect {
    void operator()(void* dbc) const noexcept { SQLDisconnect(dbc); }
};

class OdbcSession final : public DatabaseSession {
  public:
    OdbcSession(const DriverTarget& target, const DatabaseWaits& waits)
        : env_(allocate<SQL_HANDLE_ENV>(SQL_NULL_HANDLE, "an environment")), waits_(waits) {
        bool ignored = false;
        check(SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION,
                            reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_OV_ODBC3)), 0),
              SQL_HANDLE_ENV, env_.get(), "opening connection", ignored);
        dbc_ = allocate<SQL_HANDLE_DBC>(env_.get(), "a connection");
        std::wstring connect = wide(target.connectString);
        SQLWCHAR out[1024] = {};
        SQLSMALLINT outLength = 0;
        check(SQLDriverConnectW(dbc_.get(), nullptr, sqlText(connect), SQL_NTS, out,
                                static_cast<SQLSMALLINT>(std::size(out)), &outLength,
                                SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc_.get(), "opening connection", ignored);
        connected_.reset(dbc_.get());
    }

    // Each statement commits by itself (autocommit, the ODBC default).
    std::unique_ptr<DatabaseCursor> query(const std::string& sql,
                                          const std::vector<std::string>& params) override {
        return run<std::unique_ptr<DatabaseCursor>>(sql, params, true, [&](auto st) {
            return std::make_unique<OdbcCursor>(std::move(st), params);
        });
    }
    void execute(const std::string& sql, const std::vector<std::string>& params) override {
        run<bool>(sql, params, false, [&](auto st) {
            st->run(params);
            return true;
        });
    }
    void commit() override {}
    void rollback() override {}

    bool linkAlive() noexcept override {
        if (linkLost_) return false;
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (SQL_SUCCEEDED(
                SQLGetConnectAttrW(dbc_.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)))
            return dead != SQL_CD_TRUE;
        return true;
    }

  private:
    // Runs a statement on its prepared form, preparing it first when the connection has none
    // free. A statement that fails is dropped, so that whatever state the failure left it in,
    // the next run prepares it anew.
    template <typename Result, typename Use>
    Result run(const std::string& sql, const std::vector<std::string>& params, bool select,
               Use use) {
        const std::string key = statementKey(sql, params.size(), select);
        std::shared_ptr<PreparedStatement> st = statements_.take(key);
        if (!st) {
            st = std::make_shared<PreparedStatement>(dbc_.get(), waits_, sql, params.size(),
                                                     linkLost_);
            statements_.put(key, st);
        }
        try {
            return use(st);
        } catch (...) {
            statements_.drop(key, st);
            throw;
        }
    }

    // Freed in reverse order: the statements, disconnect, connection handle, environment.
    Handle<SQL_HANDLE_ENV> env_;
    Handle<SQL_HANDLE_DBC> dbc_;
    std::unique_ptr<void, Disconnect> connected_;
    DatabaseWaits waits_;
    bool linkLost_ = false;
    PreparedStatements<PreparedStatement> statements_;
};

class OdbcDriver final : public DatabaseDriver {
  public:
    // The vendors' ODBC drivers under the names their installers register, newest first; the
    // name in each connect is the one used when none of them is installed.
    DriverDefaults defaults() const override {
        DriverEntry firebird{"odbc",
                             "DRIVER={Firebird/InterBase(r) driver};DBNAME=${DataBase};"
                             "UID=${User_Name};PWD=${Password}",
                             {"Firebird ODBC Driver", "Firebird/InterBase(r) driver"}};
        DriverEntry sqlServer{"odbc",
                              "DRIVER={ODBC Driver 17 for SQL Server};SERVER=${HostName};"
                              "DATABASE=${DataBase};UID=${User_Name};PWD=${Password}",
                              {"ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server",
                               "SQL Server Native Client 11.0", "SQL Server"}};
        // Oracle's name carries the home or folder it was installed into.
        DriverEntry oracle{"odbc",
                           "DRIVER={Oracle in OraClient19Home1};DBQ=${Database};UID=${User_Name};"
                           "PWD=${Password}",
                           {"Oracle in *"}};
        DriverEntry informix{"odbc",
                             "DRIVER={IBM INFORMIX ODBC DRIVER (64-bit)};SERVER=${HostName};"
                             "DATABASE=${Database};UID=${User_Name};PWD=${Password}",
                             {"IBM INFORMIX ODBC DRIVER (64-bit)", "IBM INFORMIX ODBC DRIVER"}};
        return {{"odbc"},
                {{"DevartInterBase", firebird},
                 {"DevartSQLServer", sqlServer},
                 {"DevartOracle", oracle},
                 {"Informix", informix}}};
    }

    std::vector<std::string> installedOdbcDrivers() const override {
        return installedOdbcDriverNames();
    }
    std::vector<std::string> odbcDrivers32BitOnly() const override {
        return odbcDriverNames32BitOnly(installedOdbcDriverNames());
    }

    // drivers.conf beside the executable.
    std::string defaultDriversFile() const override {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) return "drivers.conf";
            if (n < path.size()) {
                path.resize(n);
                break;
            }
            path.resize(path.size() * 2);
        }
        const std::size_t slash = path.find_last_of(L"\\/");
        path.resize(slash == std::wstring::npos ? 0 : slash + 1);
        return utf8(path.data(), path.size()) + "drivers.conf";
    }

    std::unique_ptr<DatabaseSession> open(const DriverTarget& target,
                                          const DatabaseWaits& waits) override {
        return std::make_unique<OdbcSession>(target, waits);
    }
};

bool nameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

}  // namespace

std::string odbcMarkers(const std::string& sql) {
    std::string out;
    out.reserve(sql.size());
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (quote != 0) {
            if (c == quote) quote = 0;  // a doubled quote closes and opens again
            out += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == ':' && i + 1 < sql.size() && nameChar(sql[i + 1])) {
            out += '?';
            while (i + 1 < sql.size() && nameChar(sql[i + 1])) ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::unique_ptr<DatabaseDriver> makeOdbcDatabase() {
    return std::make_unique<OdbcDriver>();
}

}  // namespace svcw::windows
