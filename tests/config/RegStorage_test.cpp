/*
 * Checks how settings are read from and written to the registry file through TRegStorage,
 * including defaults, conversions and the protected password. A test either lays down a file and
 * reads it through MRegistro, or writes through MRegistro and inspects the file and the machine
 * key on disk. MRegistro and MRegDesc use different keys of the same file, so a change to one can
 * be checked against the other. Files replaced between two calls must be noticed by the next read.
 */
#include "config/RegStorage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "RegistryFixture.h"
#include "config/Utf16.h"

namespace svcw {
namespace {

using test::readFile;

// GoogleTest builds a new object for each TEST_F, so the fixture gives every test its own folder
// and storages.
class Storage : public ::testing::Test, public test::RegistryFixture {};

TEST_F(Storage, NoFileGivesEveryDefaultAndCreatesNothing) {
    EXPECT_EQ(MRegistro.ReadString("Banco", "ORACLE"), "ORACLE");
    EXPECT_EQ(MRegistro.ReadString("Database", "TELURA"), "TELURA");
    EXPECT_EQ(MRegistro.ReadString("Usuario", "zrm"), "zrm");
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "");
    EXPECT_EQ(MRegistro.ReadString("DirLog", "C:\\Temp\\"), "C:\\Temp\\");
    EXPECT_TRUE(MRegistro.ReadBoolean("LogAtivo", true));
    EXPECT_FALSE(MRegistro.ReadBoolean("LogAtivo", false));
    EXPECT_FALSE(MRegistro.keyExists());
    // The fixture only works out the folder's path, so its existence here would mean that a read
    // had created it.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(Storage, MissingKeyOrValueGivesTheDefaultAndLeavesTheFileAlone) {
    // Banco is present but under another key, so a lookup by value name alone would wrongly find
    // FIREBIRD.
    const std::string text =
        "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n"
        "\"Banco\"=\"FIREBIRD\"\n";
    writeRegistry(text);
    EXPECT_EQ(MRegistro.ReadString("Banco", "ORACLE"), "ORACLE");
    writeSettings("\"Banco\"=\"FIREBIRD\"\r\n");
    EXPECT_EQ(MRegistro.ReadString("Usuario", "ZRM"), "ZRM");
    EXPECT_EQ(MRegistro.ReadString("BANCO", "ORACLE"), "FIREBIRD");
    // A default handed to the caller must not be written back to the file.
    EXPECT_EQ(readFile(registryFile()).find("Usuario"), std::string::npos);
}

struct BoolCase {
    const char* stored;  // a value line's data part
    bool def;
    bool expected;
};

TEST_F(Storage, BooleanReadings) {
    // Where def and expected differ, the stored text must have been understood; where they agree,
    // the default is what should come back. Words must match without blanks around them, while
    // numbers may have leading blanks but no trailing ones, and any number other than zero is
    // true. 99999999999 does not fit in 32 bits and counts as no number. The dword, qword and
    // multi-string rows use the default opposite to what their data would suggest, which shows
    // that these types are not read as booleans.
    const std::vector<BoolCase> cases = {
        {"\"TRUE\"", false, true},
        {"\"true\"", false, true},
        {"\"Yes\"", false, true},
        {"\"y\"", false, true},
        {"\"FALSE\"", true, false},
        {"\"False\"", true, false},
        {"\"no\"", true, false},
        {"\"N\"", true, false},
        {"\"1\"", false, true},
        {"\"2\"", false, true},
        {"\"-1\"", false, true},
        {"\"0\"", true, false},
        {"\"  +0\"", true, false},
        {"\" 7\"", false, true},
        {"\"$1F\"", false, true},
        {"\"0x0\"", true, false},
        {"\"$FFFFFFFF\"", false, true},
        {"\"\"", true, true},
        {"\"\"", false, false},
        {"\" TRUE\"", false, false},
        {"\"TRUE \"", false, false},
        {"\"1 \"", false, false},
        {"\"maybe\"", true, true},
        {"\"maybe\"", false, false},
        {"\"$\"", false, false},
        {"\"0x\"", false, false},
        {"\"99999999999\"", false, false},
        {"\"1.5\"", false, false},
        {"dword:00000000", true, true},
        {"dword:00000001", false, false},
        {"hex(b):00,00,00,00,00,00,00,00", true, true},
        {"hex(7):31,00,00,00,00,00", false, false},
        {"hex(2):79,00,65,00,73,00,00,00", false, true},  // REG_EXPAND_SZ "yes"
        {"hex:6e,00,6f,00", true, false},                 // REG_BINARY "no" as UTF-16LE
    };
    for (const auto& c : cases) {
        // Writes the whole file anew, so nothing from the previous case can affect this one.
        writeSettings(std::string("\"LogAtivo\"=") + c.stored + "\r\n");
        EXPECT_EQ(MRegistro.ReadBoolean("LogAtivo", c.def), c.expected)
            << c.stored << " default " << c.def;
    }
}

TEST_F(Storage, TextReadsOfEachValueType) {
    // Only the string types and binary data are read as text; the other types give the default,
    // even None, whose bytes would spell "a". Binary data is taken as UTF-16LE and ends at the
    // first zero unit, so 61 00 62 00 00 00 63 00 reads as "ab" and the "c" is dropped.
    writeSettings(
        "\"Sz\"=\"srv:db\"\r\n"
        "\"Expand\"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00\r\n"
        "\"Dword\"=dword:00000001\r\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
        "\"None\"=hex(0):61,00\r\n"
        "\"Binary\"=hex:61,00,62,00,00,00,63,00\r\n"
        "\"EmbeddedZero\"=hex(1):61,00,00,00,62,00,00,00\r\n");
    EXPECT_EQ(MRegistro.ReadString("Sz", "d"), "srv:db");
    EXPECT_EQ(MRegistro.ReadString("Expand", "d"), "%TEMP%");  // never expanded
    EXPECT_EQ(MRegistro.ReadString("Dword", "d"), "d");
    EXPECT_EQ(MRegistro.ReadString("Qword", "d"), "d");
    EXPECT_EQ(MRegistro.ReadString("Multi", "d"), "d");
    EXPECT_EQ(MRegistro.ReadString("None", "d"), "d");
    EXPECT_EQ(MRegistro.ReadString("Binary", "d"), "ab");
    EXPECT_EQ(MRegistro.ReadString("EmbeddedZero", "d"), "a");
}

TEST_F(Storage, WritesCreateTheKeyAndReplaceValuesOfAnyType) {
    writeRegistry(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
        "\"Keep\"=dword:00000005\r\n\r\n");
    MRegistro.WriteString("Banco", "FIREBIRD");
    MRegistro.WriteString("DirLog", "/var/log/svcwstavro/");
    MRegistro.WriteBoolean("LogAtivo", false);
    MRegistro.writeValue("Usuario", RegValue::dword(7));
    // Replaces the DWORD written just before under another spelling. The expected text below shows
    // that the type changes to a string while the name stays "Usuario".
    MRegistro.WriteString("usuario", "SYSDBA");

    const std::string text = readFile(registryFile());
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\r\n"
                        "\"Banco\"=\"FIREBIRD\"\r\n"
                        "\"DirLog\"=\"/var/log/svcwstavro/\"\r\n"
                        "\"LogAtivo\"=\"FALSE\"\r\n"
                        "\"Usuario\"=\"SYSDBA\"\r\n"),
              std::string::npos)
        << text;
    // Writing one key must carry the other keys of the file over unchanged.
    EXPECT_NE(text.find("\"Keep\"=dword:00000005"), std::string::npos);
    EXPECT_FALSE(MRegistro.ReadBoolean("LogAtivo", true));
    MRegistro.WriteBoolean("LogAtivo", true);
    // Booleans are stored as the words TRUE and FALSE, not as numbers, so they can also be read as
    // text.
    EXPECT_EQ(MRegistro.ReadString("LogAtivo", ""), "TRUE");
    EXPECT_EQ(MRegistro.ReadString("Usuario", "zrm"), "SYSDBA");
}

TEST_F(Storage, PasswordIsStoredProtectedAndReadsBack) {
    const std::string password = "s3cr3t;=}Ç";
    MRegistro.WriteString("Senha", password);
    // readValue gives the stored value as it is, while ReadString opens the protected form first.
    const auto stored = MRegistro.readValue("Senha");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, regtype::Binary);
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), password);

    const std::string text = readFile(registryFile());
    // The password must not show as plain text, nor in the hex form the file uses for bytes,
    // whether encoded as UTF-16LE or, in the last search, with one byte per character.
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(text.find("73,00,33,00,63,00"), std::string::npos);  // UTF-16LE hex of "s3c"
    EXPECT_EQ(text.find("73,33,63"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
    // The mask drops the file type bits; what remains must let only the owner read and write the
    // key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    MRegistro.WriteString("Senha", "");  // the empty password is protected too
    EXPECT_EQ(MRegistro.readValue("Senha")->type, regtype::Binary);
    // The default differs from the stored text, so an empty result proves that the value was
    // opened and not treated as missing.
    EXPECT_EQ(MRegistro.ReadString("Senha", "default"), "");
}

TEST_F(Storage, SamePasswordTwiceGivesTwoDifferentBlobs) {
    MRegistro.WriteString("Senha", "abc");
    const auto first = MRegistro.readValue("Senha");
    MRegistro.WriteString("Senha", "abc");
    const auto second = MRegistro.readValue("Senha");
    ASSERT_TRUE(first && second);
    // Equal passwords must not be recognisable by equal bytes, so something in the blob has to
    // change with each write, and the second one must still open.
    EXPECT_NE(first->data, second->data);
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "abc");
}

TEST_F(Storage, LegacyPlainPasswordReadsAndTheNextSaveProtectsIt) {
    writeSettings("\"Senha\"=\"masterkey\"\r\n");
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "masterkey");
    // A password stored as plain text is returned as it stands; writing it back is what turns it
    // into a protected binary value.
    MRegistro.WriteString("Senha", MRegistro.ReadString("Senha", ""));
    EXPECT_EQ(MRegistro.readValue("Senha")->type, regtype::Binary);
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "masterkey");
    EXPECT_EQ(readFile(registryFile()).find("masterkey"), std::string::npos);
}

TEST_F(Storage, PasswordThatDoesNotOpenReadsAsEmpty) {
    MRegistro.WriteString("Senha", "abc");
    const auto blob = MRegistro.readValue("Senha")->data;

    auto damaged = blob;
    // Flipping a single bit must be enough for the blob to be refused, not opened as a slightly
    // different password. writeValue stores the bytes as given, without protecting them again.
    damaged.back() ^= 1;
    MRegistro.writeValue("Senha", RegValue::binary(damaged));
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "");

    MRegistro.writeValue("Senha", RegValue::binary({1, 2, 3}));
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "");

    // Puts the intact blob back first, so that only the key can be the reason for the next two
    // failures.
    MRegistro.writeValue("Senha", RegValue::binary(blob));
    test::writeFile(keyFile(), std::string(32, 'k'));  // another machine's key
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "");
    std::filesystem::remove(keyFile());
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "");
}

TEST_F(Storage, MachineKeyIsNotCreatedInAFolderOthersCanWrite) {
    // Creates the folder, whose permissions are changed next. Banco is not a protected value, so
    // this write does not make the machine key; with a key already there, the password write would
    // not have to create one.
    MRegistro.WriteString("Banco", "FIREBIRD");
    std::filesystem::permissions(folder, std::filesystem::perms::group_write,
                                 std::filesystem::perm_options::add);
    try {
        MRegistro.WriteString("Senha", "abc");
        FAIL() << "no error";
    } catch (const ERegistryError& e) {
        EXPECT_STREQ(e.what(),
                     "Unable to open key \"HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro\" for write");
        // what() carries the fixed message about the registry key, while reason() tells the actual
        // cause.
        EXPECT_NE(e.reason().find("writable by group or others"), std::string::npos) << e.reason();
    }
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
    // The failed write must leave nothing behind, in particular no unprotected password.
    EXPECT_EQ(MRegistro.readValue("Senha"), std::nullopt);
}

// Windows saves an export as UTF-16LE with a BOM and CRLF; on 64-bit Windows the key of a 32-bit
// program lies under WOW6432Node.
TEST_F(Storage, KeyOfA64BitWindowsExportIsFoundAndWrittenInPlace) {
    const auto utf16 = toUtf16Le(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\ZRM\\WSTavro]\r\n"
        "\"Banco\"=\"SQLSERVER\"\r\n\r\n");
    writeRegistry("\xFF\xFE" + std::string(utf16.begin(), utf16.end()));
    EXPECT_EQ(MRegistro.ReadString("Banco", "ORACLE"), "SQLSERVER");
    MRegistro.WriteString("Usuario", "sa");
    const auto doc = RegDocument::parse(readFile(registryFile()));
    // A single key means that the write went to the one found under WOW6432Node and did not add a
    // second one at the usual path.
    ASSERT_EQ(doc.keys().size(), 1u);
    EXPECT_EQ(doc.keys()[0].values.size(), 2u);
}

TEST_F(Storage, ServiceKeyHoldsTheDescriptionAndGoesAwayWithItsSubkeys) {
    MRegistro.WriteString("Senha", "abc");
    MRegDesc.WriteString("Description",
                         "Executa chamadas a WebServices Tavro para integração ao DMS.");
    MRegDesc.writeValue("Start", RegValue::dword(2));
    EXPECT_EQ(MRegDesc.ReadString("description", ""),
              "Executa chamadas a WebServices Tavro para integração ao DMS.");
    // Uses the same key store as MRegDesc, so the subkey lands in the same registry file, below
    // the service key.
    TRegStorage sub(std::string(kServiceKey) + "\\Parameters", RegistryPorts{ports.keys, nullptr});
    sub.WriteString("x", "y");

    MRegDesc.deleteKey();
    EXPECT_FALSE(MRegDesc.keyExists());
    EXPECT_FALSE(sub.keyExists());
    // The settings key lies outside the service key, so its password must survive the deletion and
    // still open.
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "abc");
    // Deleting a key that is already gone must not raise an error, as an exception here would fail
    // the test.
    MRegDesc.deleteKey();  // nothing left to remove
}

}  // namespace
}  // namespace svcw
