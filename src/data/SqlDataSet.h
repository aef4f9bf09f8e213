#pragma once

// An SQL dataset on the connection: a command text with its bound values, opened as a select
// and read row by row from the first, or executed as a statement. Opening or executing while
// the connection is closed opens the connection first.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace svcw {

class TSQLConnection;
class DatabaseCursor;

class TSQLDataSet {
  public:
    TSQLDataSet(std::string name, TSQLConnection& connection);
    ~TSQLDataSet();
    TSQLDataSet(const TSQLDataSet&) = delete;
    TSQLDataSet& operator=(const TSQLDataSet&) = delete;

    const std::string& name() const { return name_; }

    // Plain SQL; values go in as ":name" placeholders bound, in order of appearance, to Params.
    std::string CommandText;
    std::vector<std::string> Params;

    void open();
    void execSql();
    void close() noexcept;
    bool active() const { return active_; }

    // Whether the open select holds at least one row.
    bool hasRows() const { return hasRows_; }
    // Moves to the next row; false (and Eof) when there is none.
    bool next();
    bool eof() const { return fields_.empty(); }

    // A column of the current row by name (without regard to case) as text, NULL as "".
    // A missing column throws EDatabaseError "<dataset>: Field '<column>' not found".
    std::string fieldAsString(const std::string& column) const;

  private:
    std::string name_;
    TSQLConnection& connection_;
    void readRow();
    std::unique_ptr<DatabaseCursor> cursor_;
    bool active_ = false;
    bool hasRows_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> fields_;
};

}  // namespace svcw
