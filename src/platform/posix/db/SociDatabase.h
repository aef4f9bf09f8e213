#pragma once

// The database port on SOCI: the backends firebird, odbc and sqlite3, each loaded by name when
// a connection first needs it.

#include <chrono>
#include <memory>

namespace svcw {
class DatabaseDriver;
}

namespace svcw::posix {

// How the SOCI driver runs its sessions.
struct SociDatabaseOptions {
    // How old a firebird session's transaction grows before the next statement that finds no
    // cursor open renews it (shorter in tests, which cannot wait a minute).
    std::chrono::milliseconds firebirdRenewal = std::chrono::minutes(1);
};

// The SOCI driver with these options, for the process entry to own and hand to the data module.
std::unique_ptr<DatabaseDriver> makeSociDatabase(const SociDatabaseOptions& options = {});

}  // namespace svcw::posix
