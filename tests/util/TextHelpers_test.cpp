/*
 * Checks two text helpers against tables of inputs and results: one cuts a text at a separator,
 * the other ends a text with one. Each failure prints its inputs, since one loop runs all the
 * rows.
 */
#include <gtest/gtest.h>

#include "util/UFuncoes.h"

namespace svcw {
namespace {

struct SplitCase {
    std::string text;
    std::string separator;
    int part;
    std::string expected;
};

// Part 1 is the text before the separator and the other numbers tried, 0 and 7 included, give the
// text after it. Without the separator, or with an empty one, the result is empty, not the whole
// text.
TEST(ExtraiParte, SplitsAtTheFirstSeparator) {
    const SplitCase cases[] = {
        {"host:db", ":", 1, "host"},
        {"host:db", ":", 2, "db"},
        {"a:b:c", ":", 1, "a"},
        {"a:b:c", ":", 2, "b:c"},
        {"db", ":", 1, ""},
        {"db", ":", 2, ""},
        {":db", ":", 1, ""},
        {":db", ":", 2, "db"},
        {"host:", ":", 1, "host"},
        {"host:", ":", 2, ""},
        {"host:db", ":", 7, "db"},
        {"host:db", ":", 0, "db"},
        {"", ":", 1, ""},
        {"host:db", "", 2, ""},
        {"çãé:ñ", ":", 1, "çãé"},
        {"çãé:ñ", ":", 2, "ñ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtraiParte(c.text, c.separator, c.part), c.expected)
            << "'" << c.text << "' '" << c.separator << "' part " << c.part;
}

// An empty text stays empty. Of the separator "/-" only the first character is added, and é, two
// bytes in UTF-8, counts as one character.
TEST(AcrescentaSeparador, AppendsOnlyWhenMissing) {
    struct Case {
        std::string text, separator, expected;
    };
    const Case table[] = {
        {"C:\\Temp", "\\", "C:\\Temp\\"},
        {"C:\\Temp\\", "\\", "C:\\Temp\\"},
        {"", "\\", ""},
        {"C:\\Temp", "", "C:\\Temp"},
        {"/var/log", "/-", "/var/log/"},
        {"/var/log/", "/", "/var/log/"},
        {"pasta", "é", "pastaé"},
        {"pastaé", "é", "pastaé"},
    };
    for (const auto& c : table)
        EXPECT_EQ(AcrescentaSeparador(c.text, c.separator), c.expected)
            << c.text << " + " << c.separator;
}

}  // namespace
}  // namespace svcw
