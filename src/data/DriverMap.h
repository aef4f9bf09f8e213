#pragma once

// Turns a connection's driver name and parameter lines into a database backend and its
// connection string. Built-in entries (the platform's) cover the four profiles; drivers.conf
// overrides any of them by driver name (compared without regard to case).
//
// drivers.conf:
//     # comment
//     [DevartInterBase]
//     backend = sqlite3
//     connect = db=${DataBase}
// backend is one the platform opens (firebird, odbc, sqlite3 on Linux); in connect, ${Name} stands
// for the value of the parameter line Name (name without regard to case, empty when there is none),
// quoted by the backend's rules. Everything else in connect is taken as written.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svcw {

struct DriverEntry {
    std::string backend;
    std::string connect;  // template with ${Name} placeholders
    // ODBC driver names in order of preference, newest first, as the vendors' installers
    // register them ("*" stands for any text; letter case does not count). The first one
    // installed takes the place of the DRIVER={...} value that connect begins with, which stays
    // when none is. Built-in entries only: an entry whose connect drivers.conf sets has none.
    std::vector<std::string> odbcDrivers;
};

// What a connection opens: a backend name and a finished connection string.
struct DriverTarget {
    std::string backend;
    std::string connectString;
};

// The ODBC driver an entry takes among those installed.
struct OdbcDriverChoice {
    std::string chosen;                 // empty: none of the entry's names is installed
    std::vector<std::string> matching;  // every installed name that one of them matches
};

// Whether an ODBC driver name matches a pattern of DriverEntry::odbcDrivers.
bool odbcDriverNameMatches(std::string_view pattern, std::string_view name);

// What a driver map holds before drivers.conf: the backends an entry may name and the entries
// of the four profiles, by driver name.
struct DriverDefaults {
    std::vector<std::string> backends;
    std::vector<std::pair<std::string, DriverEntry>> entries;
};

class DriverMap {
  public:
    explicit DriverMap(const DriverDefaults& defaults);

    // Reads overrides from a drivers.conf; a file that does not exist changes nothing.
    // A malformed file throws EDatabaseError naming the file and line.
    void loadFile(const std::string& path);
    void loadText(std::string_view text, const std::string& origin);

    // The entry for a driver name, or nullptr.
    const DriverEntry* find(std::string_view driverName) const;

    // The backend and connection string for these parameter lines, with the ODBC driver chosen
    // among installed (the names SQLDrivers lists); throws EDatabaseError when no entry exists
    // for the driver.
    DriverTarget resolve(std::string_view driverName, const std::vector<std::string>& params,
                         const std::vector<std::string>& installed = {}) const;

    // The first of the entry's ODBC driver names that is installed, and every installed name
    // that matches one of them (in the order of preference).
    static OdbcDriverChoice chooseOdbcDriver(const DriverEntry& entry,
                                             const std::vector<std::string>& installed);

  private:
    std::vector<std::string> backends_;
    std::map<std::string, DriverEntry> entries_;  // key: upper-case driver name
};

// The value of the first parameter line called name (without regard to case), or "".
std::string paramValue(const std::vector<std::string>& params, std::string_view name);

}  // namespace svcw
