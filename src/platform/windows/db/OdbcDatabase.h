#pragma once

// The database port on ODBC's wide-character API: every profile reaches its vendor's ODBC
// driver through the driver manager.

#include <memory>
#include <string>
#include <vector>

namespace svcw {
class DatabaseDriver;
}

namespace svcw::windows {

// The ODBC driver, for the process entry to own and hand to the data module.
std::unique_ptr<DatabaseDriver> makeOdbcDatabase();

// The ODBC drivers this process can load, as SQLDriversW lists them.
std::vector<std::string> installedOdbcDriverNames();
// The drivers registered in the registry's 32-bit view that are not among loadable: installed
// for 32-bit programs only, which a 64-bit program cannot load.
std::vector<std::string> odbcDriverNames32BitOnly(const std::vector<std::string>& loadable);

// ":name" placeholders as ODBC's "?" markers, in the same order; text inside single or double
// quotes is left alone.
std::string odbcMarkers(const std::string& sql);

}  // namespace svcw::windows
