#pragma once

// Quoting of single values for the connection strings of the database backends, so that a
// value (a password above all) can never end its attribute early or add another one.

#include <string>
#include <string_view>

namespace svcw {

// ODBC "attribute=value;" strings: a value that holds a character with a meaning there
// (';', '{', '}') or blanks at either end is put in braces, with '}' doubled inside. An '='
// inside a value needs nothing: the value runs from the first '=' to the next ';'. A value
// holding "};" is refused with EDatabaseError: FreeTDS ends a braced value at the first "};"
// whether or not its '}' is doubled.
std::string quoteOdbcValue(std::string_view value);

// Strings of blank-separated key=value pairs read by the firebird and sqlite3 backends: a value
// with blanks goes in double quotes. These parsers have no escape for '"', so a value that
// would need one (a quote together with blanks, or a leading quote) is refused with
// EDatabaseError, as is (for sqlite3, whose reader mishandles it) a value with leading blanks.
std::string quoteFirebirdValue(std::string_view value);
std::string quoteSqliteValue(std::string_view value);

}  // namespace svcw
