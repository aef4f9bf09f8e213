#pragma once

// The database port on ODBC's wide-character API: every profile reaches its vendor's ODBC
// driver through the driver manager.

#include <string>

namespace svcw::windows {

// Installs the ODBC driver for every connection of the process.
void installOdbcDatabase();

// ":name" placeholders as ODBC's "?" markers, in the same order; text inside single or double
// quotes is left alone.
std::string OdbcMarkers(const std::string& sql);

}  // namespace svcw::windows
