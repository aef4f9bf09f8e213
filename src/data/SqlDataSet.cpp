#include "data/SqlDataSet.h"

#include <soci/soci.h>

#include <cctype>
#include <cstdio>
#include <ctime>

#include "data/DatabaseError.h"
#include "data/SqlConnection.h"

namespace svcw {
namespace {

bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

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

}  // namespace

// The open select: the statement keeps a reference to the row it fetches into.
struct TSQLDataSet::Cursor {
    explicit Cursor(soci::session& s) : st(s) {}
    soci::row row;
    soci::statement st;
};

// Binds the values in order and prepares the statement; into is the row of a select, or null.
static void prepare(soci::statement& st, const std::string& sql,
                    const std::vector<std::string>& params, soci::row* into) {
    for (const std::string& p : params) st.exchange(soci::use(p));
    if (into != nullptr) st.exchange(soci::into(*into));
    st.alloc();
    st.prepare(sql);
    st.define_and_bind();
}

TSQLDataSet::TSQLDataSet(std::string name, TSQLConnection& connection)
    : name_(std::move(name)), connection_(connection) {
    connection_.Attach(this);
}

TSQLDataSet::~TSQLDataSet() {
    Close();
    connection_.Detach(this);
}

void TSQLDataSet::readRow() {
    fields_.clear();
    const soci::row& r = cursor_->row;
    for (std::size_t i = 0; i < r.size(); ++i)
        fields_.emplace_back(r.get_properties(i).get_name(), columnText(r, i));
}

void TSQLDataSet::Open() {
    if (active_) return;
    soci::session& s = connection_.Session();
    try {
        cursor_ = std::make_unique<Cursor>(s);
        prepare(cursor_->st, CommandText, Params, &cursor_->row);
        hasRows_ = cursor_->st.execute(true);
        if (hasRows_) readRow();
    } catch (const soci::soci_error& e) {
        cursor_.reset();
        fields_.clear();
        hasRows_ = false;
        connection_.StatementFailed();
        throw EDatabaseError(e.get_error_message());
    }
    active_ = true;
}

bool TSQLDataSet::Next() {
    if (!active_ || fields_.empty()) return false;
    try {
        if (cursor_->st.fetch()) {
            readRow();
            return true;
        }
    } catch (const soci::soci_error& e) {
        Close();
        connection_.StatementFailed();
        throw EDatabaseError(e.get_error_message());
    }
    fields_.clear();
    return false;
}

void TSQLDataSet::ExecSQL() {
    soci::session& s = connection_.Session();
    try {
        soci::statement st(s);
        prepare(st, CommandText, Params, nullptr);
        st.execute(true);
    } catch (const soci::soci_error& e) {
        connection_.StatementFailed();
        throw EDatabaseError(e.get_error_message());
    }
    connection_.StatementDone();
}

void TSQLDataSet::Close() noexcept {
    const bool wasSelect = cursor_ != nullptr;
    cursor_.reset();
    active_ = false;
    hasRows_ = false;
    fields_.clear();
    if (wasSelect) {
        try {
            connection_.StatementDone();
        } catch (...) {
            // The select's rows were read; a commit that fails here has nothing to lose, and
            // a connection that is gone was closed by StatementDone.
        }
    }
}

std::string TSQLDataSet::FieldAsString(const std::string& column) const {
    for (const auto& [fieldName, value] : fields_) {
        if (sameName(fieldName, column)) return value.value_or(std::string());
    }
    throw EDatabaseError(name_ + ": Field '" + column + "' not found");
}

}  // namespace svcw
