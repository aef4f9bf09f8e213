#pragma once

// The registry file: keys and typed values in the text format of a Windows registry export
// ("Windows Registry Editor Version 5.00"), so that an administrator can read and edit it and a
// key exported on Windows can be dropped in. Values are held as the registry holds them: a type
// number and the raw data bytes (text types as UTF-16LE with their terminating zero).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace svcw {

// Type numbers of registry values.
namespace regtype {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Sz = 1;
inline constexpr std::uint32_t ExpandSz = 2;
inline constexpr std::uint32_t Binary = 3;
inline constexpr std::uint32_t Dword = 4;
inline constexpr std::uint32_t DwordBigEndian = 5;
inline constexpr std::uint32_t Link = 6;
inline constexpr std::uint32_t MultiSz = 7;
inline constexpr std::uint32_t Qword = 11;
}  // namespace regtype

struct RegValue {
    std::uint32_t type = regtype::None;
    std::vector<std::uint8_t> data;

    // Builders from UTF-8 text and numbers, in the registry's data layout.
    static RegValue sz(std::string_view utf8);
    static RegValue expandSz(std::string_view utf8);
    static RegValue multiSz(const std::vector<std::string>& utf8);
    static RegValue dword(std::uint32_t number);
    static RegValue qword(std::uint64_t number);
    static RegValue binary(std::vector<std::uint8_t> bytes);

    // The text of a REG_SZ / REG_EXPAND_SZ value as UTF-8: the characters before the first
    // zero. nullopt for other types or data that is not UTF-16LE.
    std::optional<std::string> text() const;

    friend bool operator==(const RegValue&, const RegValue&) = default;
};

struct RegEntry {
    std::string name;  // empty: the key's default value ("@")
    RegValue value;
};

struct RegKey {
    std::string path;  // full path with the hive, e.g. HKEY_LOCAL_MACHINE\Software\ZRM\WSTavro
    std::vector<RegEntry> values;

    // Value names compare without regard to case.
    const RegValue* find(std::string_view name) const;
    void set(std::string_view name, RegValue value);
    bool remove(std::string_view name);
};

class RegDocument {
  public:
    // Reads the export format leniently: UTF-8 (with or without BOM) or UTF-16LE with BOM, LF or
    // CRLF line ends, comments, continuation lines of long hex data, deletions ("[-KEY]" and
    // "name"=-) applied in order, repeated keys merged; a malformed line is skipped. Never throws
    // on any input.
    static RegDocument parse(std::string_view bytes);

    // Writes UTF-8 without BOM with CRLF line ends, keys in the order they were first seen.
    std::string format() const;

    // Key paths compare without regard to case.
    const RegKey* findKey(std::string_view path) const;
    RegKey* findKey(std::string_view path);
    // Returns the key, adding it at the end when missing. The keys above it are implied by the
    // path and need no section of their own.
    RegKey& createKey(std::string_view path);
    // Removes the key and every key below it; false when there was none.
    bool removeKey(std::string_view path);

    const std::vector<RegKey>& keys() const { return keys_; }

  private:
    std::vector<RegKey> keys_;
};

// Case-insensitive comparison of key and value names (ASCII letters and the Latin-1 range of
// UTF-8, as registry names are in practice).
bool regNamesEqual(std::string_view a, std::string_view b);

}  // namespace svcw
