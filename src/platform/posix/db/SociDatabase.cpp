#include "platform/posix/db/SociDatabase.h"

#include <soci/soci.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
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

// Binds the values in order and prepares the statement; into is the row of a select, or null.
void prepare(soci::statement& st, const std::string& sql, const std::vector<std::string>& params,
             soci::row* into) {
    for (const std::string& p : params) st.exchange(soci::use(p));
    if (into != nullptr) st.exchange(soci::into(*into));
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
}

// An open select. SOCI fetches the first row as the statement runs; Next() hands it out first.
class SociCursor final : public DatabaseCursor {
  public:
    SociCursor(soci::session& s, const std::string& sql, std::vector<std::string> params)
        : params_(std::move(params)), st_(s) {
        try {
            prepare(st_, sql, params_, &row_);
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
    SociSession(const DriverTarget& target, const DatabaseWaits& /*waits*/) {
        try {
            session_->open(target.backend, target.connectString);
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
        // The firebird backend runs every statement inside a transaction of its own making;
        // the system wants each statement to take effect at once, so it is committed after
        // each. The other backends run in autocommit.
        keepsTransaction_ = target.backend == "firebird";
    }

    ~SociSession() override {
        if (linkLost_) {
            abandon(std::move(session_));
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
        return std::make_unique<SociCursor>(*session_, sql, params);
    }

    void Execute(const std::string& sql, const std::vector<std::string>& params) override {
        try {
            soci::statement st(*session_);
            prepare(st, sql, params, nullptr);
            st.execute(true);
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    void Commit() override {
        if (!keepsTransaction_) return;
        try {
            session_->commit();
        } catch (const soci::soci_error& e) {
            rethrow(e);
        }
    }

    void Rollback() override {
        if (!keepsTransaction_) return;
        try {
            session_->rollback();
        } catch (const soci::soci_error& e) {
            linkLost_ = true;  // taken as gone by the caller
            rethrow(e);
        }
    }

    bool LinkAlive() noexcept override {
        try {
            if (session_->is_connected()) return true;
        } catch (...) {
        }
        linkLost_ = true;
        return false;
    }

  private:
    // The firebird backend detaches in its destructor and throws from there when the link is
    // gone, which would end the process. A session whose link is gone is therefore kept, never
    // destroyed: a few kilobytes and a dead socket's descriptor per lost link, against a
    // service that survives it.
    static void abandon(std::unique_ptr<soci::session> session) noexcept {
        static auto* const abandoned = new std::vector<std::unique_ptr<soci::session>>;
        static std::mutex lock;
        const std::lock_guard<std::mutex> guard(lock);
        try {
            abandoned->push_back(std::move(session));
        } catch (...) {
            (void)session.release();  // out of memory: kept all the same, only unlisted
        }
    }

    std::unique_ptr<soci::session> session_ = std::make_unique<soci::session>();
    bool keepsTransaction_ = false;
    bool linkLost_ = false;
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
