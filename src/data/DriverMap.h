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
};

// What a connection opens: a backend name and a finished connection string.
struct DriverTarget {
    std::string backend;
    std::string connectString;
};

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
    void LoadFile(const std::string& path);
    void LoadText(std::string_view text, const std::string& origin);

    // The entry for a driver name, or nullptr.
    const DriverEntry* Find(std::string_view driverName) const;

    // The backend and connection string for these parameter lines; throws EDatabaseError when
    // no entry exists for the driver.
    DriverTarget Resolve(std::string_view driverName, const std::vector<std::string>& params) const;

  private:
    std::vector<std::string> backends_;
    std::map<std::string, DriverEntry> entries_;  // key: upper-case driver name
};

// The value of the first parameter line called name (without regard to case), or "".
std::string ParamValue(const std::vector<std::string>& params, std::string_view name);

}  // namespace svcw
