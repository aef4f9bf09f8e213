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

std::string quoteFor(const std::string& backend, std::string_view value) {
    if (backend == "odbc") return QuoteOdbcValue(value);
    if (backend == "sqlite3") return QuoteSqliteValue(value);
    return QuoteFirebirdValue(value);
}

}  // namespace

std::string ParamValue(const std::vector<std::string>& params, std::string_view name) {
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

void DriverMap::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    LoadText(text.str(), path);
}

void DriverMap::LoadText(std::string_view text, const std::string& origin) {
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
        if (std::find(backends_.begin(), backends_.end(), pending.backend) == backends_.end())
            fail("section [" + section + "] needs backend = " + alternatives(backends_));
        entries_[upper(section)] = pending;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trimmed(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        if (t.front() == '[') {
            if (t.back() != ']' || t.size() < 3) fail("malformed section header");
            commit();
            section = trimmed(std::string_view(t).substr(1, t.size() - 2));
            pending = Find(section) != nullptr ? *Find(section) : DriverEntry{};
            continue;
        }
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos) fail("expected key = value");
        if (section.empty()) fail("key outside a [driver] section");
        const std::string key = trimmed(std::string_view(t).substr(0, eq));
        const std::string value = trimmed(std::string_view(t).substr(eq + 1));
        if (key == "backend")
            pending.backend = value;
        else if (key == "connect")
            pending.connect = value;
        else
            fail("unknown key '" + key + "'");
    }
    commit();
}

const DriverEntry* DriverMap::Find(std::string_view driverName) const {
    const auto it = entries_.find(upper(driverName));
    return it == entries_.end() ? nullptr : &it->second;
}

DriverTarget DriverMap::Resolve(std::string_view driverName,
                                const std::vector<std::string>& params) const {
    const DriverEntry* entry = Find(driverName);
    if (entry == nullptr)
        throw EDatabaseError("opening connection: " + std::string(driverName) +
                             ": no driver entry for this driver name (see drivers.conf)");
    DriverTarget target{entry->backend, {}};
    const std::string& tpl = entry->connect;
    std::size_t pos = 0;
    while (pos < tpl.size()) {
        const std::size_t start = tpl.find("${", pos);
        if (start == std::string::npos) break;
        const std::size_t end = tpl.find('}', start + 2);
        if (end == std::string::npos) break;
        target.connectString.append(tpl, pos, start - pos);
        const std::string name = tpl.substr(start + 2, end - start - 2);
        target.connectString += quoteFor(entry->backend, ParamValue(params, name));
        pos = end + 1;
    }
    target.connectString.append(tpl, pos, std::string::npos);
    return target;
}

}  // namespace svcw
