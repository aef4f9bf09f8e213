/*
 * Runs SQL on a shared connection, either as a select whose current row is copied into fields_ or
 * as a statement. An empty fields_ marks the end of the rows. Ending a select or statement commits
 * through the connection; a database error is reported to it and rethrown.
 */
#include "data/SqlDataSet.h"

#include "data/DatabaseError.h"
#include "data/DatabasePort.h"
#include "data/SqlConnection.h"
#include "util/Text.h"

namespace svcw {

TSQLDataSet::TSQLDataSet(std::string name, TSQLConnection& connection)
    : name_(std::move(name)), connection_(connection) {
    connection_.attach(this);
}

TSQLDataSet::~TSQLDataSet() {
    close();
    connection_.detach(this);
}

void TSQLDataSet::readRow() {
    fields_.clear();
    const std::vector<std::string>& names = cursor_->columns();
    const std::vector<std::optional<std::string>>& values = cursor_->values();
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i)
        fields_.emplace_back(names[i], values[i]);
}

void TSQLDataSet::open() {
    if (active_) return;
    DatabaseSession& s = connection_.session();
    try {
        cursor_ = s.query(CommandText, Params);
        hasRows_ = cursor_->next();
        if (hasRows_) readRow();
    } catch (const EDatabaseError&) {
        // Reset before statementFailed, which may close the connection and so call close() here;
        // with no cursor left, that call commits nothing.
        cursor_.reset();
        fields_.clear();
        hasRows_ = false;
        connection_.statementFailed();
        throw;
    }
    active_ = true;
}

bool TSQLDataSet::next() {
    // Once the rows have run out, the cursor is not advanced again; hasRows_ stays true until
    // close().
    if (!active_ || fields_.empty()) return false;
    try {
        if (cursor_->next()) {
            readRow();
            return true;
        }
    } catch (const EDatabaseError&) {
        close();
        connection_.statementFailed();
        throw;
    }
    fields_.clear();
    return false;
}

void TSQLDataSet::execSql() {
    DatabaseSession& s = connection_.session();
    try {
        s.execute(CommandText, Params);
    } catch (const EDatabaseError&) {
        connection_.statementFailed();
        throw;
    }
    // Outside the try because statementDone does its own rollback when the commit fails.
    connection_.statementDone();
}

void TSQLDataSet::close() noexcept {
    // Taken before the reset, so that a dataset without a cursor commits nothing.
    const bool wasSelect = cursor_ != nullptr;
    cursor_.reset();
    active_ = false;
    hasRows_ = false;
    fields_.clear();
    if (wasSelect) {
        try {
            connection_.statementDone();
        } catch (...) {
            // The select's rows were read; a commit that fails here has nothing to lose, and
            // a connection that is gone was closed by statementDone.
        }
    }
}

std::string TSQLDataSet::fieldAsString(const std::string& column) const {
    for (const auto& [fieldName, value] : fields_) {
        if (equalsIgnoreCase(fieldName, column)) return value.value_or(std::string());
    }
    // Also reached for every column once the rows have run out.
    throw EDatabaseError(name_ + ": Field '" + column + "' not found");
}

}  // namespace svcw
