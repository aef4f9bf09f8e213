#pragma once

// The database port on SOCI: the backends firebird, odbc and sqlite3, each loaded by name when
// a connection first needs it.

namespace svcw::posix {

// Installs the SOCI driver for every connection of the process.
void installSociDatabase();

}  // namespace svcw::posix
