/*
 * Checks that registry export text and RegDocument convert into each other correctly. Some tests
 * build a document and compare what format() writes, others feed hand-written text to parse() and
 * look at the keys and values that result, and the typed cases go both ways. The tests share no
 * state beyond the settings key path, so each can run alone.
 */
#include "config/RegFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace svcw {
namespace {

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro";

std::string utf16File(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    // Each input byte becomes one code unit, written low byte first with a zero high byte, so "A"
    // goes out as 41 00 after the byte order mark FF FE.
    for (char32_t c : std::u32string(utf8.begin(), utf8.end())) {  // ASCII input only
        out += static_cast<char>(c);
        out += '\0';
    }
    return out;
}

struct TypedCase {
    const char* label;
    RegValue value;
    const char* line;  // how the writer puts it in the file
};

// GoogleTest finds this function by its name and argument type, and shows the label instead of a
// byte dump when a case fails.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.label;
}

class RegFileTypes : public ::testing::TestWithParam<TypedCase> {};

TEST_P(RegFileTypes, WritesTheExportFormAndReadsItBack) {
    const auto& c = GetParam();
    RegDocument doc;
    doc.createKey(kKey).set("V", c.value);
    const std::string text = doc.format();
    // The line ends on both sides make the match cover a whole line. Without them "hex:" for empty
    // binary data would also match a line that goes on with bytes.
    EXPECT_NE(text.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << text;
    const auto back = RegDocument::parse(text);
    // ASSERT stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(back.findKey(kKey), nullptr);
    const RegValue* v = back.findKey(kKey)->find("V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, c.value);
}

// The number in hex(n) is the value type in hexadecimal, so type 0x100 gives hex(100). Data that
// does not fit a type's usual form falls back to this one: a DWORD of one byte becomes hex(4):01,
// and a string without its terminator becomes hex(1). Numbers are stored low byte first, as the
// qword row shows. The label also becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Types, RegFileTypes,
    ::testing::Values(
        TypedCase{"sz", RegValue::sz("C:\\Temp\\ \"x\""), R"("V"="C:\\Temp\\ \"x\"")"},
        TypedCase{"sz_unicode", RegValue::sz("Serviço"), "\"V\"=\"Serviço\""},
        TypedCase{"sz_empty", RegValue::sz(""), "\"V\"=\"\""},
        // Text the quoted form cannot carry goes out in hex, losslessly.
        TypedCase{"sz_line_break", RegValue::sz("a\nb"), "\"V\"=hex(1):61,00,0a,00,62,00,00,00"},
        TypedCase{"sz_no_terminator", RegValue{regtype::Sz, {0x61, 0x00}}, "\"V\"=hex(1):61,00"},
        TypedCase{"expand_sz", RegValue::expandSz("%TEMP%"),
                  "\"V\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00"},
        TypedCase{"dword", RegValue::dword(0x12345678), "\"V\"=dword:12345678"},
        TypedCase{"qword", RegValue::qword(0x0102030405060708ULL),
                  "\"V\"=hex(b):08,07,06,05,04,03,02,01"},
        TypedCase{"multi_sz", RegValue::multiSz({"a", "b"}),
                  "\"V\"=hex(7):61,00,00,00,62,00,00,00,00,00"},
        TypedCase{"binary", RegValue::binary({0x00, 0xff}), "\"V\"=hex:00,ff"},
        TypedCase{"binary_empty", RegValue::binary({}), "\"V\"=hex:"},
        TypedCase{"none", RegValue{regtype::None, {}}, "\"V\"=hex(0):"},
        TypedCase{"other_type", RegValue{0x100, {0x01}}, "\"V\"=hex(100):01"},
        TypedCase{"short_dword", RegValue{regtype::Dword, {0x01}}, "\"V\"=hex(4):01"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(RegFile, LongHexDataWrapsAtEightyColumnsAsWindowsDoes) {
    RegDocument doc;
    // A hundred bytes at three characters each, as in "ab,", need about 300 columns, so the value
    // has to wrap several times.
    doc.createKey(kKey).set("Blob", RegValue::binary(std::vector<std::uint8_t>(100, 0xab)));
    const std::string text = doc.format();
    std::size_t start = 0, lines = 0;
    while (start < text.size()) {
        // The walk needs every line of the text to end with CRLF, the last one included.
        const auto end = text.find("\r\n", start);
        const auto line = text.substr(start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        if (line.starts_with("  ")) {
            // A continuation line has to begin with a whole byte and its comma, so a wrap may not
            // split a pair of digits or leave a lone byte on the last line.
            EXPECT_TRUE(line.starts_with("  ab,"));
        }
        start = end + 2;
        ++lines;
    }
    // The header, the key line and two blank lines make four, so more than five lines means that
    // the value itself was wrapped.
    EXPECT_GT(lines, 5u);
    EXPECT_EQ(RegDocument::parse(text).findKey(kKey)->find("Blob")->data.size(), 100u);
}

TEST(RegFile, WriterOutputIsAWindowsExport) {
    RegDocument doc;
    auto& key = doc.createKey(kKey);
    key.set("Banco", RegValue::sz("ORACLE"));
    // The value with the empty name is the key's default value, which the file writes as @. The
    // expected text also fixes that values keep the order in which they were set, and that a blank
    // line closes each key.
    key.set("", RegValue::sz("d"));
    doc.createKey("HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\SrvTavro")
        .set("Start", RegValue::dword(2));
    EXPECT_EQ(doc.format(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\r\n"
              "\"Banco\"=\"ORACLE\"\r\n"
              "@=\"d\"\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\SrvTavro]\r\n"
              "\"Start\"=dword:00000002\r\n\r\n");
}

TEST(RegFile, ReadsAUtf16WindowsExportWithCrlfAndContinuationLines) {
    // The first DirLog line ends with 73, the low byte of "s", and its high byte 00 opens the next
    // line. The reader must therefore join the lines before it decodes the UTF-16 text.
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZRM\\WSTavro]\r\n"
        "\"Banco\"=\"FIREBIRD\"\r\n"
        "\"DirLog\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,5c,00,6c,00,6f,00,67,00,73,\\\r\n"
        "  00,5c,00,00,00\r\n"
        "\"Senha\"=hex:01,02,\\\r\n"
        "  03\r\n"
        "\"LogAtivo\"=\"TRUE\"\r\n\r\n";
    // The same text comes as UTF-16LE with a byte order mark, as bare UTF-8 and as UTF-8 with a
    // byte order mark; all three must give the same document.
    for (const auto& bytes : {utf16File(text), text, "\xEF\xBB\xBF" + text}) {
        const auto doc = RegDocument::parse(bytes);
        const RegKey* key = doc.findKey("hkey_local_machine\\software\\zrm\\wstavro");
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->find("banco")->text(), "FIREBIRD");
        EXPECT_EQ(key->find("DirLog")->type, regtype::ExpandSz);
        EXPECT_EQ(key->find("DirLog")->text(), "%TEMP%\\logs\\");
        EXPECT_EQ(key->find("Senha")->data, (std::vector<std::uint8_t>{1, 2, 3}));
        EXPECT_EQ(key->find("LogAtivo")->text(), "TRUE");  // the line after the continuation
    }
}

TEST(RegFile, MalformedLinesAreSkippedAndTheRestIsRead) {
    // Each entry breaks one rule of the value syntax: nine digits are too many for a dword, "zz"
    // is not hexadecimal, and a quote inside text needs a backslash.
    const std::vector<std::string> bad = {"\"x\"=dword:123456789",
                                          "\"x\"=dword:12g",
                                          "\"x\"=hex:zz",
                                          "\"x\"=hex:1,,2",
                                          "\"x\"=hex(zz):00",
                                          "\"x\"=hex(1:00",
                                          "\"x\"=\"unterminated",
                                          "\"x\"=\"a\"b\"",
                                          "\"x\"=str:abc",
                                          "\"x\"=",
                                          "\"x\"",
                                          "x=\"1\"",
                                          "garbage",
                                          "\"x\"=hex:01,\\"};
    for (const auto& line : bad) {
        const std::string text = std::string("Windows Registry Editor Version 5.00\n[") + kKey +
                                 "]\n\"a\"=\"1\"\n" + line + "\n\"b\"=\"2\"\n";
        const auto doc = RegDocument::parse(text);
        const RegKey* key = doc.findKey(kKey);
        ASSERT_NE(key, nullptr) << line;
        // Normally "a" and "b" both survive around the bad line. The entry ending in a backslash
        // takes the following line as its continuation, so "b" is lost with it and only "a"
        // remains.
        EXPECT_EQ(key->values.size(), line.ends_with("\\") ? 1u : 2u) << line;
        EXPECT_EQ(key->find("x"), nullptr) << line;
    }
}

TEST(RegFile, ValuesOutsideAValidKeyAreSkipped) {
    // A header that is not accepted also ends the key before it, so its values land nowhere. The
    // root name must match in full: HKEY_LOCAL_MACHINEX does not pass as HKEY_LOCAL_MACHINE plus a
    // letter. Only "d" has a valid key above it.
    const auto doc = RegDocument::parse(
        "\"before\"=\"1\"\n"
        "[NOT_A_HIVE\\x]\n\"a\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\unclosed\n\"b\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINEX\\y]\n\"c\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\ok]\n\"d\"=\"1\"\n");
    ASSERT_EQ(doc.keys().size(), 1u);
    EXPECT_EQ(doc.keys()[0].path, "HKEY_CURRENT_USER\\ok");
    EXPECT_EQ(doc.keys()[0].values.size(), 1u);
}

TEST(RegFile, DeletionsApplyInOrderAndRepeatedKeysMerge) {
    // The settings key appears twice in different letter case: the second block changes "a"
    // through "A" and deletes "b" with a minus sign. Again is created, deleted and created anew,
    // so only "y" may be left in it.
    const auto doc = RegDocument::parse(
        "REGEDIT4\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM]\n\"p\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\n\"a\"=\"1\"\n\"b\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro\\Sub]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavroX]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\Other]\n\"o\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\Other\\Sub]\n\"s\"=\"1\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\Again]\n\"x\"=\"1\"\n"
        "[hkey_local_machine\\software\\zrm\\wstavro]\n\"A\"=\"2\"\n\"b\"=-\n"
        "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\zrm\\other]\n\"lost\"=\"1\"\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\ZRM\\Again]\n"
        "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\Again]\n\"y\"=\"2\"\n");
    const RegKey* key = doc.findKey(kKey);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->values.size(), 1u);    // nor did "lost" land in it
    EXPECT_EQ(key->values[0].name, "a");  // the first spelling stays
    EXPECT_EQ(key->values[0].value.text(), "2");
    // A deleted key goes with its subkeys; one made again after its deletion starts empty.
    EXPECT_EQ(doc.findKey("HKEY_LOCAL_MACHINE\\Software\\ZRM\\Other"), nullptr);
    EXPECT_EQ(doc.findKey("HKEY_LOCAL_MACHINE\\Software\\ZRM\\Other\\Sub"), nullptr);
    const RegKey* again = doc.findKey("HKEY_LOCAL_MACHINE\\Software\\ZRM\\Again");
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->values.size(), 1u);
    EXPECT_EQ(again->values[0].name, "y");

    // Works on a copy that is not const, since removeKey changes the document.
    auto removed = doc;
    EXPECT_TRUE(removed.removeKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\ZRM\\WSTAVRO"));
    EXPECT_EQ(removed.findKey(kKey), nullptr);
    EXPECT_EQ(removed.findKey(std::string(kKey) + "\\Sub"), nullptr);
    // WSTavroX begins with the same text but is no subkey, so removal must match up to a backslash
    // and not by plain prefix.
    EXPECT_NE(removed.findKey(std::string(kKey) + "X"), nullptr);
    EXPECT_NE(removed.findKey("HKEY_LOCAL_MACHINE\\Software\\ZRM"), nullptr);
}

TEST(RegFile, NamesCompareWithoutRegardToCase) {
    EXPECT_TRUE(regNamesEqual("Senha", "SENHA"));
    EXPECT_TRUE(regNamesEqual("Ação", "AÇÃO"));
    EXPECT_FALSE(regNamesEqual("Senha", "Senh"));
    // The two signs are 0xD7 and 0xF7 in Latin-1, 0x20 apart just like a capital and its small
    // letter. A fold that shifted the whole range would wrongly make them equal.
    EXPECT_FALSE(regNamesEqual("a×", "a÷"));
    RegKey key;
    key.set("Senha", RegValue::sz("1"));
    key.set("SENHA", RegValue::sz("2"));
    ASSERT_EQ(key.values.size(), 1u);
    EXPECT_EQ(key.find("senha")->text(), "2");
}

}  // namespace
}  // namespace svcw
