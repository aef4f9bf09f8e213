#pragma once

// UTF-8 <-> UTF-16LE, the encoding of text values in the registry. Conversions never fail: a
// byte sequence that is not UTF-8, or a lone surrogate, becomes U+FFFD.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace svcw {

// UTF-16LE bytes of the text, without a terminating zero.
std::vector<std::uint8_t> toUtf16Le(std::string_view utf8);

// The UTF-16LE bytes as UTF-8, up to (not including) the first zero character when
// stopAtZero; a last odd byte is ignored.
std::string fromUtf16Le(std::span<const std::uint8_t> bytes, bool stopAtZero);

// Valid UTF-8 for the input: each byte that does not belong to a well-formed sequence becomes
// U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

}  // namespace svcw
