// The settings store on the Windows registry (32-bit view) and the password under the
// data-protection API, checked against what Wine's own reg.exe sees.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <dpapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "config/RegStorage.h"
#include "config/Utf16.h"
#include "platform/windows/registry/SettingsKeyAccess.h"
#include "platform/windows/registry/WindowsRegistry.h"

namespace svcw {
namespace {

// The output of a command run through the shell.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::_popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::_pclose(pipe);
    return out;
}

// A settings key of its own for each test, under Software\ZRM, removed at the end.
struct RegistryKey : ::testing::Test {
    std::string leaf = "WSTavroTest" + std::to_string(std::random_device{}());
    std::string root = "Software\\ZRM\\" + leaf;
    // Where the 32-bit view puts it, as the 64-bit reg.exe names it.
    std::string wow = "HKLM\\Software\\WOW6432Node\\ZRM\\" + leaf;
    RegistryPorts ports = windows::makeWindowsRegistryPorts();
    TRegStorage MRegistro{root, ports, std::string(kSenhaValueName)};

    ~RegistryKey() override { MRegistro.deleteKey(); }

    std::string query() { return run("reg query " + wow); }
    void add(const std::string& name, const std::string& type, const std::string& data) {
        run("reg add " + wow + " /v " + name + " /t " + type + " /d \"" + data + "\" /f");
    }
};

// Whitespace-separated words of each line of reg's output.
bool hasLine(const std::string& output, const std::string& name, const std::string& type,
             const std::string& data) {
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(pos, end - pos);
        pos = end + 1;
        char n[128] = {}, t[64] = {}, d[512] = {};
        const int got = std::sscanf(line.c_str(), "%127s %63s %511s", n, t, d);
        if (got >= 2 && name == n && type == t && data == (got == 3 ? std::string(d) : ""))
            return true;
    }
    return false;
}

TEST_F(RegistryKey, WritesLandInTheThirtyTwoBitViewWithTheirTypes) {
    MRegistro.WriteString("Banco", "FIREBIRD");
    MRegistro.WriteBoolean("LogAtivo", false);
    MRegistro.WriteString("Senha", "s3cr;et");
    const std::string out = query();
    EXPECT_TRUE(hasLine(out, "Banco", "REG_SZ", "FIREBIRD")) << out;
    EXPECT_TRUE(hasLine(out, "LogAtivo", "REG_SZ", "FALSE")) << out;
    EXPECT_NE(out.find("Senha    REG_BINARY    "), std::string::npos) << out;
    // Nothing in the 64-bit view.
    const std::string native = run("reg query HKLM\\Software\\ZRM\\" + leaf + " /reg:64");
    EXPECT_EQ(native.find("Banco"), std::string::npos) << native;
    EXPECT_EQ(MRegistro.ReadString("Senha", "x"), "s3cr;et");
}

TEST_F(RegistryKey, ReadsWhatAThirtyTwoBitInstallationLeftUnderWow6432Node) {
    add("Database", "REG_SZ", "srv:db");
    // reg.exe runs under the shell, which would expand the reference: written here instead.
    ports.keys->write(root, "DirLog", RegValue::expandSz("%TEMP%\\logs"));
    EXPECT_TRUE(hasLine(query(), "DirLog", "REG_EXPAND_SZ", "%TEMP%\\logs")) << query();
    add("Senha", "REG_SZ", "antiga");
    EXPECT_TRUE(MRegistro.keyExists());
    EXPECT_EQ(MRegistro.ReadString("Database", ""), "srv:db");
    EXPECT_EQ(MRegistro.ReadString("DirLog", ""), "%TEMP%\\logs");  // not expanded
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "antiga");  // plain text of an earlier install
    // The dialog's save turns it into the protected form; the same password reads back.
    MRegistro.WriteString("Senha", "antiga");
    EXPECT_NE(query().find("Senha    REG_BINARY"), std::string::npos);
    EXPECT_EQ(MRegistro.ReadString("Senha", ""), "antiga");
}

TEST_F(RegistryKey, ValuesOfOtherTypesReadAsTheDefault) {
    add("LogAtivo", "REG_DWORD", "0");
    add("Banco", "REG_MULTI_SZ", "ORACLE");
    add("Usuario", "REG_QWORD", "5");
    add("Ativo", "REG_SZ", " TRUE");
    add("Sim", "REG_SZ", "yes");
    EXPECT_TRUE(MRegistro.ReadBoolean("LogAtivo", true));
    EXPECT_EQ(MRegistro.ReadString("Banco", "def"), "def");
    EXPECT_EQ(MRegistro.ReadString("Usuario", "def"), "def");
    EXPECT_FALSE(MRegistro.ReadBoolean("Ativo", false));
    EXPECT_TRUE(MRegistro.ReadBoolean("Sim", false));
    EXPECT_EQ(MRegistro.ReadString("Missing", "def"), "def");
}

TEST_F(RegistryKey, ReadingNeverCreatesTheKeyAndDeleteRemovesItWithItsSubkeys) {
    EXPECT_EQ(MRegistro.ReadString("Banco", "ORACLE"), "ORACLE");
    EXPECT_FALSE(MRegistro.keyExists());
    EXPECT_EQ(query().find(leaf), std::string::npos);

    TRegStorage sub(root + "\\Parameters", ports);
    sub.WriteString("x", "y");
    MRegistro.deleteKey();
    EXPECT_FALSE(MRegistro.keyExists());
    EXPECT_FALSE(sub.keyExists());
    MRegistro.deleteKey();  // nothing left to remove
}

TEST(Dpapi, RoundTripOfTheUtf16TextWithoutTerminator) {
    windows::DpapiMachineProtector dpapi;
    const auto plain = toUtf16Le("Senh\xc3\xa1 \xe2\x82\xac");
    const auto blob = dpapi.protect(plain);
    EXPECT_EQ(std::search(blob.begin(), blob.end(), plain.begin(), plain.end()), blob.end());
    EXPECT_EQ(dpapi.unprotect(blob), plain);
    // The function itself opens it, with no entropy and no prompt.
    DATA_BLOB in{static_cast<DWORD>(blob.size()), const_cast<BYTE*>(blob.data())};
    DATA_BLOB out{};
    ASSERT_TRUE(::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out));
    EXPECT_EQ(std::vector<std::uint8_t>(out.pbData, out.pbData + out.cbData), plain);
    ::LocalFree(out.pbData);
    // The empty password is protected too.
    EXPECT_EQ(dpapi.unprotect(dpapi.protect({})), std::vector<std::uint8_t>{});
}

TEST_F(RegistryKey, ABlobThatDoesNotOpenReadsAsNoPassword) {
    MRegistro.WriteString("Senha", "s3cr;et");
    const auto good = MRegistro.readValue("Senha");
    ASSERT_TRUE(good);
    ASSERT_GT(good->data.size(), 8u);
    const std::size_t last = good->data.size() - 1;
    std::vector<std::uint8_t> damaged(good->data);
    damaged[last] = static_cast<std::uint8_t>(damaged[last] ^ 0x5a);  // the signature
    const std::vector<std::uint8_t> cut(good->data.begin(), good->data.begin() + last);
    const std::vector<std::uint8_t> junk{0x00, 0x11, 0x22, 0x33};
    const std::vector<std::uint8_t>* blobs[] = {&damaged, &cut, &junk};
    for (const auto* blob : blobs) {
        MRegistro.writeValue("Senha", RegValue::binary(*blob));
        EXPECT_EQ(MRegistro.ReadString("Senha", "default"), "default") << blob->size();
    }
}

// What /INSTALL asks for on the settings key. Wine keeps the entries but reports no protection
// back (admin_install.sh compares the entries); the protection that cuts off the entries
// inherited from SOFTWARE is the flag of the call, read here. That a real Windows then shows the
// list as protected is for a real Windows to show.
TEST(SettingsKeyAccess, AProtectedListOfSystemAndAdministratorsWithFullControl) {
    windows::SettingsKeySecurity security = windows::settingsKeySecurity();
    EXPECT_EQ(security.parts, static_cast<SECURITY_INFORMATION>(
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION));
    auto* acl = reinterpret_cast<PACL>(security.acl.data());
    ASSERT_TRUE(::IsValidAcl(acl));
    std::vector<std::string> entries;
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(acl, i, &ace));
        const auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        char* sid = nullptr;
        ASSERT_TRUE(::ConvertSidToStringSidA(const_cast<DWORD*>(&entry->SidStart), &sid));
        char line[128];
        std::snprintf(line, sizeof line, "%d %s 0x%08lx 0x%02x", entry->Header.AceType, sid,
                      entry->Mask, entry->Header.AceFlags);
        ::LocalFree(sid);
        entries.push_back(line);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"0 S-1-5-18 0x000f003f 0x02",
                                                 "0 S-1-5-32-544 0x000f003f 0x02"}));
}

}  // namespace
}  // namespace svcw
