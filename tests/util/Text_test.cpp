#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/Text.h"

namespace svcw {
namespace {

struct TextCase {
    std::string_view input;
    std::string expected;
};

TEST(Text, TrimTakesOnlyTheBlanksAtEitherEnd) {
    const TextCase cases[] = {
        {"", ""},
        {" \t ", ""},
        {"  a b\t", "a b"},
        {"\ta", "a"},
        {"a\r\n", "a\r\n"},          // line ends are not blanks by default
        {"\xC2\xA0x", "\xC2\xA0x"},  // nor is a no-break space
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << '"' << c.input << '"';
    EXPECT_EQ(trim(" a\r\n", " \t\r\n"), "a");
}

TEST(Text, CaseFoldsAsciiLettersOnly) {
    EXPECT_EQ(toUpperAscii("Banco oracle-9 é"), "BANCO ORACLE-9 é");
    EXPECT_EQ(toLowerAscii("HTTPS://X É"), "https://x É");
    // Letters next to the ASCII range stay as they are: '@' 'A' 'Z' '[' and '`' 'a' 'z' '{'.
    EXPECT_EQ(toUpperAscii("@az[`{"), "@AZ[`{");
    EXPECT_EQ(toLowerAscii("@AZ[`{"), "@az[`{");
}

TEST(Text, ComparesWithoutRegardToAsciiCase) {
    struct Case {
        std::string_view a, b;
        bool equal, prefix;  // a equals b; a starts with b
    };
    const Case cases[] = {
        {"text/XML", "TEXT/xml", true, true},
        {"install", "INSTALL", true, true},
        {"https://host", "HTTPS:", false, true},
        {"http", "https", false, false},
        {"", "", true, true},
        {"x", "", false, true},
        {"É", "é", false, false},  // not an ASCII letter: compared as bytes
        {"[", "{", false, false},  // 0x5B and 0x7B differ by the case bit but are no letters
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
        EXPECT_EQ(startsWithIgnoreCase(c.a, c.b), c.prefix) << c.a << " / " << c.b;
    }
}

TEST(Text, FirstCharacterIsOneCodePointOrOneByte) {
    const TextCase cases[] = {
        {"", ""},
        {"ORACLE", "O"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9"},  // é
        {"\xE2\x82\xAC"
         "uro",
         "\xE2\x82\xAC"},                           // €
        {"\xF0\x9F\x9A\x97!", "\xF0\x9F\x9A\x97"},  // U+1F697, four bytes
        {"\x80\x80Z", "\x80"},  // a stray continuation byte is one character alone
        {"A\x80", "A"},         // and does not join the character before it
        {"\xE2\x82\xAC\x80", "\xE2\x82\xAC"},
        {"\xC3", "\xC3"},       // a cut sequence gives its first byte
        {"\xE2\x82Z", "\xE2"},  // a broken one too
        {"\xF0\x9F\x9A", "\xF0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(firstUtf8Character(c.input), c.expected) << testing::PrintToString(c.input);
    }
}

}  // namespace
}  // namespace svcw
