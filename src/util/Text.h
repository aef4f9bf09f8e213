#pragma once

// The small text helpers every folder uses, in one place. Letter case is folded for ASCII only,
// whatever the process locale says (protocol words, switches, kind names are ASCII). Text is
// UTF-8; "character" means a Unicode code point. The registry format folds Latin-1 capitals too
// (config/RegFile.h, regNamesEqual): that fold is the format's own and stays there.

#include <string>
#include <string_view>

namespace svcw {

// s without the characters of blanks at either end (by default space and tab).
std::string_view trim(std::string_view s, std::string_view blanks = " \t");

char toUpperAscii(char c);
char toLowerAscii(char c);
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);

// Equal, or s begins with prefix, when ASCII letters are compared without regard to case.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
bool startsWithIgnoreCase(std::string_view s, std::string_view prefix);

// The first character of UTF-8 text: its whole sequence when the lead byte and the continuation
// bytes it announces are there; otherwise (a stray continuation byte, a cut or broken sequence)
// the first byte alone. Empty for empty text.
std::string_view firstUtf8Character(std::string_view s);

}  // namespace svcw
