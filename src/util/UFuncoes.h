#pragma once

// Free functions shared by the service, the data module and the configuration dialog: small
// text helpers of the system's own.

#include <cstddef>
#include <string>

namespace svcw {

// The text before (part 1) or after (any other part) the first occurrence of the separator's
// first character; empty when the separator does not occur or either text is empty.
std::string ExtraiParte(const std::string& text, const std::string& separator, int part);

// text with the first character of separator appended, unless either is empty or text
// already ends with that character.
std::string AcrescentaSeparador(const std::string& text, const std::string& separator);

// Number of Unicode code points in UTF-8 text (a stray byte counts as one).
std::size_t countUtf8Characters(const std::string& utf8);

}  // namespace svcw
