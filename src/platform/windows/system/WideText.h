#pragma once

// UTF-8 <-> UTF-16 for the wide-character Win32 functions. Text is UTF-8 inside the program.

#include <string>
#include <string_view>

namespace svcw::windows {

// Invalid UTF-8 becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view wide);

// The system's text for a Win32 error code (FormatMessageW), without trailing line breaks.
std::string systemMessage(unsigned long code);

}  // namespace svcw::windows
