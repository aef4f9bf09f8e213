/*
 * Turns registry export text into keys with raw typed values, and back again. Parsing decodes the
 * bytes to UTF-8, splits them into lines and walks them once: a bracket line selects or removes a
 * key, and the value lines after it go to the key selected last. Formatting picks the quoted or
 * dword form only where it holds the stored bytes exactly, and falls back to hex. Names and paths
 * are matched through regNamesEqual, so a different case finds the same entry, while the first
 * spelling is kept.
 */
#include "config/RegFile.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/Utf16.h"
#include "util/Text.h"

namespace svcw {
namespace {

// Written by format() but not required by parse(), which passes over it like any other line before
// the first key.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kEol = "\r\n";
// Windows wraps long hex data so that no line of the export exceeds this many characters.
constexpr std::size_t kExportLineWidth = 80;

// Only the full names count; a path starting with a short form such as HKLM is refused.
constexpr std::string_view kHives[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                       "HKEY_CLASSES_ROOT", "HKEY_USERS", "HKEY_CURRENT_CONFIG"};

// Folds ASCII letters and the Latin-1 capitals of UTF-8 (C3 80..9E, not the sign C3 97) to
// lower case; the fold keeps the byte length, so names can be compared byte by byte.
unsigned char foldAt(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    // É is C3 89 and folds to C3 A9, é. Looking back at the byte before leaves the same values
    // alone when they follow another lead byte.
    if (i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC3 && c >= 0x80 && c <= 0x9E &&
        c != 0x97)
        return static_cast<unsigned char>(c + 0x20);
    return c;
}

// s begins with prefix under the registry format's name fold (foldAt, Latin-1 included).
bool startsWithRegName(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && regNamesEqual(s.substr(0, prefix.size()), prefix);
}

std::string_view withoutTrailingBackslashes(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}

bool samePath(std::string_view a, std::string_view b) {
    return regNamesEqual(withoutTrailingBackslashes(a), withoutTrailingBackslashes(b));
}

// True when path lies below (not at) parent.
bool isBelow(std::string_view path, std::string_view parent) {
    parent = withoutTrailingBackslashes(parent);
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
           startsWithRegName(path, parent);
}

bool validKeyPath(std::string_view path) {
    // The hive must be the whole path or be followed by a backslash, so HKEY_USERSX does not pass
    // as HKEY_USERS.
    for (auto hive : kHives)
        if (startsWithRegName(path, hive) &&
            (path.size() == hive.size() || path[hive.size()] == '\\'))
            return true;
    return false;
}

// The file's text as UTF-8: a UTF-16LE export (with its BOM) is converted, a UTF-8 BOM dropped.
std::string decodeFile(std::string_view bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + 2;
        // The flag false keeps zero characters in the text instead of ending it at the first one.
        return fromUtf16Le(std::span(data, bytes.size() - 2), false);
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return std::string(bytes);
}

std::vector<std::string_view> splitLines(std::string_view text) {
    // The lines are views into text, which must outlive them. A final line break adds no empty
    // line: "a\r\nb\n" gives a and b.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// A double-quoted text starting at s[pos] with \\ and \" escapes; pos ends after the closing
// quote. A backslash before any other character stays as it is.
bool parseQuoted(std::string_view s, std::size_t& pos, std::string& out) {
    // out is appended to, not cleared, so callers pass an empty string. After a false return pos
    // and out may already have changed.
    if (pos >= s.size() || s[pos] != '"') return false;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // Stepping over the backslash makes the next character a literal, so an escaped quote does
        // not end the text.
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) ++pos;
        out += s[pos];
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to maxDigits hex digits, nothing else.
std::optional<std::uint32_t> parseHexNumber(std::string_view s, std::size_t maxDigits) {
    // The digit limit also prevents overflow: 8 digits of 4 bits just fill the 32 bits of v.
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

// "01,ab, 2f" (a trailing comma allowed, an empty list too).
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view s) {
    std::vector<std::uint8_t> out;
    s = trim(s);
    while (!s.empty()) {
        const auto comma = s.find(',');
        const auto token = trim(s.substr(0, comma));
        // An empty token fails here, so "01,,02" rejects the whole list, while the trailing comma
        // of "01,ab," leaves nothing to read and ends the loop.
        const auto byte = parseHexNumber(token, 2);
        if (!byte) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*byte));
        if (comma == std::string_view::npos) break;
        s = trim(s.substr(comma + 1));
    }
    return out;
}

struct ParsedData {
    bool remove = false;  // "name"=-
    RegValue value;
};

// nullopt means malformed data, including empty data, and makes the caller skip the line.
std::optional<ParsedData> parseData(std::string_view data) {
    data = trim(data);
    if (data == "-") return ParsedData{true, {}};
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        std::string text;
        // Anything but blanks after the closing quote makes the value malformed.
        if (!parseQuoted(data, pos, text) || !trim(data.substr(pos)).empty()) return std::nullopt;
        return ParsedData{false, RegValue::sz(sanitizeUtf8(text))};
    }
    if (startsWithRegName(data, "dword:")) {
        const auto v = parseHexNumber(trim(data.substr(6)), 8);
        if (!v) return std::nullopt;
        return ParsedData{false, RegValue::dword(*v)};
    }
    if (!startsWithRegName(data, "hex")) return std::nullopt;
    data.remove_prefix(3);
    // Plain "hex:" is binary; a number in parentheses replaces the type and is itself hexadecimal,
    // so hex(b) is type 11.
    std::uint32_t type = regtype::Binary;
    if (!data.empty() && data[0] == '(') {
        const auto close = data.find(')');
        if (close == std::string_view::npos) return std::nullopt;
        const auto t = parseHexNumber(data.substr(1, close - 1), 8);
        if (!t) return std::nullopt;
        type = *t;
        data.remove_prefix(close + 1);
    }
    if (data.empty() || data[0] != ':') return std::nullopt;
    auto bytes = parseHexBytes(data.substr(1));
    if (!bytes) return std::nullopt;
    // The number of bytes is not checked against the type: hex(4) with three bytes is kept as it
    // is, so users of a dword must look at its size.
    return ParsedData{false, RegValue{type, std::move(*bytes)}};
}

// The inverse of parseQuoted: C:\a becomes "C:\\a".
std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// The text of a REG_SZ value when the quoted form holds it exactly: UTF-16LE ending in its one
// zero character, no other zero, no line break.
std::optional<std::string> plainText(const RegValue& v) {
    if (v.type != regtype::Sz || v.data.size() < 2 || v.data.size() % 2 != 0) return std::nullopt;
    const auto text = fromUtf16Le(v.data, false);
    if (text.empty() || text.back() != '\0') return std::nullopt;
    const std::string_view body(text.data(), text.size() - 1);
    // The length 3 is needed because the set starts with a zero character, which would otherwise
    // end it at once.
    if (body.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos)
        return std::nullopt;
    if (RegValue::sz(body).data != v.data) return std::nullopt;  // lone surrogates
    return std::string(body);
}

void formatValue(std::string& out, const RegEntry& e) {
    std::string line = e.name.empty() ? std::string("@") : quote(e.name);
    line += '=';
    // Tried first, as it is the readable form; a REG_SZ value it cannot hold exactly falls through
    // to hex(1).
    if (auto text = plainText(e.value)) {
        out += line + quote(*text) + std::string(kEol);
        return;
    }
    char buf[32];
    if (e.value.type == regtype::Dword && e.value.data.size() == 4) {
        const auto& d = e.value.data;
        // The data is stored low byte first and printed high byte first: 16 is held as 10 00 00 00
        // and written as 00000010.
        std::snprintf(buf, sizeof buf, "dword:%02x%02x%02x%02x", d[3], d[2], d[1], d[0]);
        out += line + buf + std::string(kEol);
        return;
    }
    if (e.value.type == regtype::Binary) {
        line += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", e.value.type);
        line += buf;
    }
    const auto& d = e.value.data;
    for (std::size_t i = 0; i < d.size(); ++i) {
        std::snprintf(buf, sizeof buf, i + 1 < d.size() ? "%02x," : "%02x", d[i]);
        // Each byte is counted as two digits and a comma, and one column is kept for the
        // backslash. A continuation line starts with 2 blanks and takes 25 bytes, 77 characters,
        // since another three would pass 79. A long name can fill the first line so far that it
        // breaks before any byte.
        if (line.size() + 3 > kExportLineWidth - 1 && line != "  ") {
            out += line + "\\" + std::string(kEol);
            line = "  ";
        }
        line += buf;
    }
    out += line + std::string(kEol);
}

// "[path]" opens (creates) the key; "[-path]" removes it with its subkeys. Returns the key that
// takes the following values, null when there is none (removal, malformed or unknown hive).
RegKey* applyKeyLine(RegDocument& doc, std::string_view line) {
    // The last bracket closes the path, so a key name may contain one itself; text after it is
    // ignored.
    const auto close = line.rfind(']');
    if (close == std::string_view::npos) return nullptr;
    auto path = line.substr(1, close - 1);
    const bool remove = !path.empty() && path[0] == '-';
    if (remove) path.remove_prefix(1);
    // Returning null here drops the values that follow instead of adding them to the previous key.
    if (!validKeyPath(path)) return nullptr;
    if (remove) {
        doc.removeKey(sanitizeUtf8(path));
        return nullptr;
    }
    // The pointer leads into the document's vector and holds only until keys are next added or
    // removed; parse() replaces it at each key line.
    return &doc.createKey(sanitizeUtf8(path));
}

// "name"=data or @=data at lines[i]; i moves past the continuation lines of long hex data.
void applyValueLine(RegKey& key, const std::vector<std::string_view>& lines, std::size_t& i) {
    // The caller has already skipped blank lines, so line[0] exists.
    const auto line = trim(lines[i]);
    std::string name;
    std::size_t pos = 0;
    if (line[0] == '@') {
        pos = 1;
    } else if (!parseQuoted(line, pos, name)) {
        return;
    }
    auto rest = trim(line.substr(pos));
    if (rest.empty() || rest[0] != '=') return;
    std::string data(trim(rest.substr(1)));
    // Only hex data is joined, so a backslash at the end of any other data never swallows the next
    // line.
    if (startsWithRegName(data, "hex")) {
        while (!data.empty() && data.back() == '\\' && i + 1 < lines.size()) {
            data.pop_back();
            // Advancing i also moves the loop in parse(), so continuation lines are not read again
            // as values. Trimming them keeps a further backslash at the very end, where the loop
            // looks for it.
            data += trim(lines[++i]);
        }
    }
    auto parsed = parseData(data);
    // A malformed line leaves a value set earlier under the same name untouched.
    if (!parsed) return;
    name = sanitizeUtf8(name);
    if (parsed->remove) {
        key.remove(name);
    } else {
        key.set(name, std::move(parsed->value));
    }
}

}  // namespace

bool regNamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (foldAt(a, i) != foldAt(b, i)) return false;
    return true;
}

RegValue RegValue::sz(std::string_view utf8) {
    RegValue v{regtype::Sz, toUtf16Le(utf8)};
    // The terminating zero is part of the data: "A" becomes 41 00 00 00.
    v.data.insert(v.data.end(), {0, 0});
    return v;
}

RegValue RegValue::expandSz(std::string_view utf8) {
    RegValue v = sz(utf8);
    v.type = regtype::ExpandSz;
    return v;
}

RegValue RegValue::multiSz(const std::vector<std::string>& utf8) {
    RegValue v{regtype::MultiSz, {}};
    for (const auto& s : utf8) {
        const auto part = sz(s);
        v.data.insert(v.data.end(), part.data.begin(), part.data.end());
    }
    // One more zero character closes the list: a and b give 61 00 00 00 62 00 00 00 00 00, and an
    // empty list just 00 00.
    v.data.insert(v.data.end(), {0, 0});
    return v;
}

RegValue RegValue::dword(std::uint32_t number) {
    RegValue v{regtype::Dword, {}};
    // Low byte first whatever the machine's own order: 0x12345678 gives 78 56 34 12.
    for (int i = 0; i < 4; ++i) v.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return v;
}

RegValue RegValue::qword(std::uint64_t number) {
    RegValue v{regtype::Qword, {}};
    for (int i = 0; i < 8; ++i) v.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
    return v;
}

RegValue RegValue::binary(std::vector<std::uint8_t> bytes) {
    return RegValue{regtype::Binary, std::move(bytes)};
}

std::optional<std::string> RegValue::text() const {
    if (type != regtype::Sz && type != regtype::ExpandSz) return std::nullopt;
    return fromUtf16Le(data, true);
}

// The pointer returned leads into values and may dangle once entries are added or removed.
const RegValue* RegKey::find(std::string_view name) const {
    for (const auto& e : values)
        if (regNamesEqual(e.name, name)) return &e.value;
    return nullptr;
}

void RegKey::set(std::string_view name, RegValue value) {
    for (auto& e : values)
        if (regNamesEqual(e.name, name)) {
            e.value = std::move(value);  // the name keeps the spelling it was created with
            return;
        }
    // A new name goes to the end, so format() writes values in the order they were added.
    values.push_back(RegEntry{std::string(name), std::move(value)});
}

bool RegKey::remove(std::string_view name) {
    const auto n =
        std::erase_if(values, [&](const RegEntry& e) { return regNamesEqual(e.name, name); });
    return n > 0;
}

const RegKey* RegDocument::findKey(std::string_view path) const {
    for (const auto& k : keys_)
        if (samePath(k.path, path)) return &k;
    return nullptr;
}

RegKey* RegDocument::findKey(std::string_view path) {
    // as_const selects the const overload, without which this would call itself. Casting the const
    // away is allowed because the document is not const here.
    return const_cast<RegKey*>(std::as_const(*this).findKey(path));
}

// The reference may become invalid at the next createKey or removeKey, as the vector may move its
// elements.
RegKey& RegDocument::createKey(std::string_view path) {
    if (auto* k = findKey(path)) return *k;
    keys_.push_back(RegKey{std::string(withoutTrailingBackslashes(path)), {}});
    return keys_.back();
}

bool RegDocument::removeKey(std::string_view path) {
    // Subkeys have entries of their own in the flat list, so they must be matched by path to go
    // with their parent.
    const auto n = std::erase_if(
        keys_, [&](const RegKey& k) { return samePath(k.path, path) || isBelow(k.path, path); });
    return n > 0;
}

RegDocument RegDocument::parse(std::string_view bytes) {
    RegDocument doc;
    // Must stay alive for the whole loop, because lines points into it.
    const std::string text = decodeFile(bytes);
    const auto lines = splitLines(text);
    RegKey* current = nullptr;  // values before the first valid key line are skipped
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto line = trim(lines[i]);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Becomes null after a removal or a bad key line, and value lines are then ignored
            // until the next valid key.
            current = applyKeyLine(doc, line);
        } else if (current) {
            applyValueLine(*current, lines, i);
        }
    }
    return doc;
}

std::string RegDocument::format() const {
    std::string out(kHeader);
    out += kEol;
    out += kEol;
    for (const auto& k : keys_) {
        // A key without values still gets its section, so it survives being written and read
        // again.
        out += "[" + k.path + "]" + std::string(kEol);
        for (const auto& e : k.values) formatValue(out, e);
        out += kEol;
    }
    return out;
}

}  // namespace svcw
