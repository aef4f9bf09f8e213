/*
 * Trims text, folds ASCII letter case, compares without regard to case and cuts off the leading
 * UTF-8 character. The string folds and the comparisons go through the single-char functions, so
 * bytes from 0x80 up pass unchanged. The views returned by trim and firstUtf8Character point into
 * the caller's text, which must outlive them.
 */
#include "util/Text.h"

namespace svcw {

std::string_view trim(std::string_view s, std::string_view blanks) {
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // Cannot fail here: first has already found a character that is not a blank.
    const auto last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

char toUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char toLowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = toUpperAscii(c);
    return out;
}

std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = toLowerAscii(c);
    return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) return false;
    return true;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

std::string_view firstUtf8Character(std::string_view s) {
    if (s.empty()) return {};
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t len = 1;
    if (lead >= 0xF0) {
        len = 4;
    } else if (lead >= 0xE0) {
        len = 3;
    } else if (lead >= 0xC0) {
        len = 2;
    }
    if (len > s.size()) return s.substr(0, 1);
    // Continuation bytes look like 10xxxxxx: C3 A7 comes back whole, while C3 41 gives C3 alone.
    for (std::size_t i = 1; i < len; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0U) != 0x80U) return s.substr(0, 1);
    return s.substr(0, len);
}

}  // namespace svcw
