/*
 * Finds the entry for a driver name and turns its template into a finished connection string. The
 * constructor takes in the built-in entries, loadFile and loadText lay overrides over them, and
 * resolve fills the placeholders and then puts in an installed ODBC driver. Keys of entries_ are
 * upper-cased on insertion and look-up alike, which is what makes driver names independent of
 * letter case. Overrides count only for calls to resolve made after they are loaded.
 */
#include "data/DriverMap.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "data/ConnectionString.h"
#include "data/DatabaseError.h"
#include "util/Text.h"

namespace svcw {
namespace {

// Kind names and section names compare without regard to ASCII letter case.
std::string upper(std::string_view s) {
    return toUpperAscii(s);
}

// A line of the file without the white space around it.
std::string trimmed(std::string_view s) {
    return std::string(trim(s, " \t\n\v\f\r"));
}

// "a, b or c"
std::string alternatives(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

// Any backend other than odbc and sqlite3 gets the Firebird rules, so a new backend with rules of
// its own needs a branch here.
std::string quoteFor(const std::string& backend, std::string_view value) {
    if (backend == "odbc") return quoteOdbcValue(value);
    if (backend == "sqlite3") return quoteSqliteValue(value);
    return quoteFirebirdValue(value);
}

// The connection string with the value of its leading DRIVER={...} replaced, in braces as
// driver names are written (a "}" in the name doubled).
std::string withDriver(const std::string& connect, const std::string& driver) {
    // With the driver "New", "DRIVER={Old};SERVER=x" becomes "DRIVER={New};SERVER=x". A string
    // that does not begin with this prefix comes back unchanged.
    const std::string prefix = "DRIVER={";
    if (upper(std::string_view(connect).substr(0, prefix.size())) != prefix) return connect;
    const std::size_t close = connect.find('}', prefix.size());
    if (close == std::string::npos) return connect;
    std::string braced = "{";
    for (const char c : driver) braced += c == '}' ? std::string("}}") : std::string(1, c);
    return connect.substr(0, prefix.size() - 1) + braced + "}" + connect.substr(close + 1);
}

}  // namespace

bool odbcDriverNameMatches(std::string_view pattern, std::string_view name) {
    const std::string p = upper(pattern);
    const std::string n = upper(name);
    // Greedy match with backtracking to the last "*".
    std::size_t pi = 0, ni = 0, star = std::string::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            star = pi++;
            mark = ni;
        } else if (pi < p.size() && p[pi] == n[ni]) {
            ++pi;
            ++ni;
        } else if (star != std::string::npos) {
            // Lets the last "*" swallow one more character and tries again. For "A*C" against
            // "ABCC", the "*" first takes "B", the pattern then ends one character early, and the
            // retry with "BC" matches.
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // The name is used up here, so whatever is left of the pattern after trailing "*" must be
    // empty.
    return pi == p.size();
}

OdbcDriverChoice DriverMap::chooseOdbcDriver(const DriverEntry& entry,
                                             const std::vector<std::string>& installed) {
    OdbcDriverChoice choice;
    // Patterns form the outer loop so that the entry's preference decides, not the order of
    // installation: with patterns "X 18", "X 17" and installed "X 17", "X 18", the choice is "X
    // 18".
    for (const std::string& pattern : entry.odbcDrivers) {
        for (const std::string& name : installed) {
            if (!odbcDriverNameMatches(pattern, name)) continue;
            // One name can match several patterns but is listed once.
            if (std::find(choice.matching.begin(), choice.matching.end(), name) ==
                choice.matching.end()) {
                choice.matching.push_back(name);
            }
            if (choice.chosen.empty()) choice.chosen = name;
        }
    }
    return choice;
}

// Splits at the first '=', so "Password=a=b" gives "a=b". An absent name and an empty value both
// give "".
std::string paramValue(const std::vector<std::string>& params, std::string_view name) {
    const std::string wanted = upper(name);
    for (const std::string& line : params) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (upper(std::string_view(line).substr(0, eq)) == wanted) return line.substr(eq + 1);
    }
    return {};
}

DriverMap::DriverMap(const DriverDefaults& defaults) : backends_(defaults.backends) {
    for (const auto& [name, entry] : defaults.entries) entries_[upper(name)] = entry;
}

void DriverMap::loadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    loadText(text.str(), path);
}

// Collects each section in pending and stores it only when the next header or the end of the text
// is reached. After an error, the sections stored before it stay in force.
void DriverMap::loadText(std::string_view text, const std::string& origin) {
    std::istringstream in{std::string(text)};
    std::string line;
    std::string section;
    DriverEntry pending;
    int number = 0;
    auto fail = [&](const std::string& why) {
        throw EDatabaseError("reading driver map: " + origin + ": line " + std::to_string(number) +
                             ": " + why);
    };
    auto commit = [&] {
        if (section.empty()) return;
        // Checked once the section is complete, because its keys may come in any order and the
        // backend may be inherited from an earlier entry.
        if (std::find(backends_.begin(), backends_.end(), pending.backend) == backends_.end())
            fail("section [" + section + "] needs backend = " + alternatives(backends_));
        entries_[upper(section)] = pending;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trimmed(line);
        // Only whole lines can be comments; a '#' or ';' after a value belongs to the value.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t.front() == '[') {
            if (t.back() != ']' || t.size() < 3) fail("malformed section header");
            commit();
            section = trimmed(std::string_view(t).substr(1, t.size() - 2));
            // Starts from the existing entry, so a section that sets only backend keeps the former
            // connect. The commit above must come first, or a section repeated right after itself
            // would lose its earlier keys.
            pending = find(section) != nullptr ? *find(section) : DriverEntry{};
            continue;
        }
        // The first '=' ends the key, so "connect = db=${DataBase}" keeps "db=${DataBase}" whole.
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos) fail("expected key = value");
        if (section.empty()) fail("key outside a [driver] section");
        const std::string key = trimmed(std::string_view(t).substr(0, eq));
        const std::string value = trimmed(std::string_view(t).substr(eq + 1));
        if (key == "backend") {
            pending.backend = value;
        } else if (key == "connect") {
            // Taken as written: the administrator named the driver.
            pending.connect = value;
            // Were the list kept, resolve could replace the driver written in this connect with an
            // installed one.
            pending.odbcDrivers.clear();
        } else {
            fail("unknown key '" + key + "'");
        }
    }
    // No header follows the last section, so it is stored here.
    commit();
}

// The pointer leads into entries_, so a later loadText can change the entry behind it.
const DriverEntry* DriverMap::find(std::string_view driverName) const {
    const auto it = entries_.find(upper(driverName));
    return it == entries_.end() ? nullptr : &it->second;
}

DriverTarget DriverMap::resolve(std::string_view driverName, const std::vector<std::string>& params,
                                const std::vector<std::string>& installed) const {
    const DriverEntry* entry = find(driverName);
    if (entry == nullptr)
        throw EDatabaseError("opening connection: " + std::string(driverName) +
                             ": no driver entry for this driver name (see drivers.conf)");
    DriverTarget target{entry->backend, {}};
    const std::string& tpl = entry->connect;
    std::size_t pos = 0;
    // Copies the text between placeholders and puts in each quoted value: for sqlite3,
    // "db=${DataBase}" with the line "DataBase=my file" gives db="my file". Inserted values are
    // not scanned again, so a "${" inside one stays as it is.
    while (pos < tpl.size()) {
        const std::size_t start = tpl.find("${", pos);
        if (start == std::string::npos) break;
        const std::size_t end = tpl.find('}', start + 2);
        if (end == std::string::npos) break;
        target.connectString.append(tpl, pos, start - pos);
        const std::string name = tpl.substr(start + 2, end - start - 2);
        target.connectString += quoteFor(entry->backend, paramValue(params, name));
        pos = end + 1;
    }
    // Adds the rest after the last placeholder, including a "${" that has no closing brace.
    target.connectString.append(tpl, pos, std::string::npos);
    const OdbcDriverChoice choice = chooseOdbcDriver(*entry, installed);
    if (!choice.chosen.empty())
        target.connectString = withDriver(target.connectString, choice.chosen);
    return target;
}

}  // namespace svcw
