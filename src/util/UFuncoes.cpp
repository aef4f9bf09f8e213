/*
 * Splits text at a separator, ends text with a separator and counts UTF-8 characters. Cutting and
 * appending go through firstUtf8Character, so a separator of several bytes is handled as a whole
 * character.
 */
#include "util/UFuncoes.h"

#include "util/Text.h"

namespace svcw {

std::size_t countUtf8Characters(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test must come first, since the unsigned subtraction below would wrap around for a
    // suffix longer than the text.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string ExtraiParte(const std::string& text, const std::string& separator, int part) {
    if (text.empty() || separator.empty()) return {};
    auto pos = text.find(separator);
    if (pos == std::string::npos) return {};
    if (part == 1) return text.substr(0, pos);
    return text.substr(pos + firstUtf8Character(separator).size());
}

std::string AcrescentaSeparador(const std::string& text, const std::string& separator) {
    if (text.empty() || separator.empty()) return text;
    const std::string sep(firstUtf8Character(separator));
    if (endsWith(text, sep)) return text;
    return text + sep;
}

}  // namespace svcw
