#include "data/ConnectionString.h"

#include <algorithm>

#include "data/DatabaseError.h"

namespace svcw {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool hasBlank(std::string_view v) {
    return std::any_of(v.begin(), v.end(), isBlank);
}

std::string quoteBlankSeparated(std::string_view value, std::string_view backend,
                                bool refuseLeadingBlank) {
    const bool quote = value.find('"') != std::string_view::npos;
    if (value.empty()) return "\"\"";
    if (refuseLeadingBlank && isBlank(value.front()))
        throw EDatabaseError("building connection string: " + std::string(backend) +
                             ": a value may not start with a blank");
    if (!hasBlank(value)) {
        if (value.front() == '"')
            throw EDatabaseError("building connection string: " + std::string(backend) +
                                 ": a value may not start with '\"'");
        return std::string(value);
    }
    if (quote)
        throw EDatabaseError("building connection string: " + std::string(backend) +
                             ": a value may not hold both blanks and '\"'");
    // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on '"' + value + '"'.
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted += '"';
    quoted += value;
    quoted += '"';
    return quoted;
}

}  // namespace

std::string quoteOdbcValue(std::string_view value) {
    const bool special = value.find_first_of(";{}") != std::string_view::npos ||
                         (!value.empty() && (isBlank(value.front()) || isBlank(value.back())));
    if (!special) return std::string(value);
    // FreeTDS, the SQL Server driver, ends a braced value at the first "};" even when that '}'
    // is doubled, so such a value would end early there and could add an attribute.
    if (value.find("};") != std::string_view::npos)
        throw EDatabaseError(
            "building connection string: odbc: a value may not hold '}' "
            "followed by ';'");
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    out += '}';
    return out;
}

std::string quoteFirebirdValue(std::string_view value) {
    return quoteBlankSeparated(value, "firebird", false);
}

std::string quoteSqliteValue(std::string_view value) {
    return quoteBlankSeparated(value, "sqlite3", true);
}

}  // namespace svcw
