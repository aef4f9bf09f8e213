// The activity log on Windows: regional formats, the ANSI code page with best fit, the file's
// sharing and the roll-over.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/windows/system/LogFolderAccess.h"
#include "platform/windows/system/UniqueHandle.h"
#include "platform/windows/system/WideText.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "util/ActivityLog.h"

namespace svcw {
namespace {

using test::FakeClock;
using test::readFile;
using test::TempDir;
using test::writeFile;

struct BrazilianLog : ::testing::Test {
    TempDir dir;
    FakeClock clock;
    windows::WindowsLocale ptBR{L"pt-BR", 1252};
    std::vector<std::string> refusals;
    windows::WindowsLogFileSystem files{[this](const std::string& t) { refusals.push_back(t); }};
    LogPorts ports{clock, ptBR, files};
    std::string path = dir.file("LogSrvWSTavro.txt");

    void write(const std::string& message) {
        RollingLogFile(ports, path).append({logTimestampText(ptBR, clock.now()) + ": " + message});
    }
};

TEST_F(BrazilianLog, EntriesInTheUsersFormatsAndCodePage1252WithBestFit) {
    write("Serviço Parado");
    clock.value = {2024, 2, 24, 0, 0, 0, 0};
    // a-macron and L-stroke have best-fit letters, the euro sign is in the code page, the CJK
    // character has nothing and becomes the code page's default character.
    write("\xc4\x81 \xc5\x81 \xe2\x82\xac \xe4\xb8\xad");
    EXPECT_EQ(readFile(path),
              "23/02/2024 15:30:12: Servi\xe7o Parado\r\n"
              "24/02/2024: a L \x80 ?\r\n");
}

TEST_F(BrazilianLog, RollsOverBesideItselfWithoutEverReplacing) {
    writeFile(path, std::string(500096, 'x'));
    write("one");
    const std::string rolled = dir.file("Log20240223153012045.txt");
    ASSERT_TRUE(std::filesystem::exists(rolled));
    EXPECT_FALSE(std::filesystem::exists(path));

    // The same millisecond again: the target is taken, so the file keeps its name and grows.
    writeFile(path, std::string(500096, 'y'));
    write("two");
    EXPECT_EQ(std::filesystem::file_size(rolled), 500096u + 26u);
    EXPECT_EQ(std::filesystem::file_size(path), 500096u + 26u);
}

windows::UniqueHandle openOther(const std::string& path, DWORD access) {
    return windows::UniqueHandle(::CreateFileW(windows::toWide(path).c_str(), access,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(BrazilianLog, AnotherWriterLosesTheLineAReaderDoesNot) {
    {
        auto writer = openOther(path, GENERIC_WRITE);
        ASSERT_TRUE(writer);
        write("lost");
    }
    EXPECT_EQ(readFile(path), "");
    {
        auto reader = openOther(path, GENERIC_READ);
        ASSERT_TRUE(reader);
        write("kept");
    }
    EXPECT_EQ(readFile(path), "23/02/2024 15:30:12: kept\r\n");

    // While the log holds the file, others may read it but not write to it.
    auto held = files.openForAppend(path);
    ASSERT_TRUE(held);
    EXPECT_FALSE(openOther(path, GENERIC_WRITE));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(openOther(path, GENERIC_READ));
}

// The captured SOAP texts are read as ANSI text and written back: a line holds their bytes as
// they came, whatever they are, while the rest of the line is converted.
TEST_F(BrazilianLog, TextReadFromTheCodePageIsWrittenBackByteForByte) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    const std::string wire = "<frase>A\xc3\xa7\xc3\xa3o \xe2\x82\xac</frase>";  // UTF-8
    ActivityLog log(LogOutlets{ports}, path, true);
    log.writeCaptured("xml de Retorno: ", wire + " " + everyByte);
    log.write("Servi\xc3\xa7o Parado");
    EXPECT_EQ(readFile(path), "23/02/2024 15:30:12: xml de Retorno: " + wire + " " + everyByte +
                                  "\r\n23/02/2024 15:30:12: Servi\xe7o Parado\r\n");
}

// A user who may write the log folder plants a hard link to a file of the system's under the
// log's name: the privileged writer neither appends to it nor moves it at roll-over.
TEST_F(BrazilianLog, PlantedHardLinkIsRefusedReportedOnceAndNothingWrittenThroughIt) {
    const std::string victim = dir.file("victim.dat");
    writeFile(victim, "system data");
    ASSERT_TRUE(
        ::CreateHardLinkW(windows::toWide(path).c_str(), windows::toWide(victim).c_str(), nullptr));
    EXPECT_NO_THROW(write("first"));
    EXPECT_NO_THROW(write("second"));
    EXPECT_EQ(readFile(victim), "system data");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("LogSrvWSTavro.txt: it has 2 hard links"), std::string::npos)
        << refusals[0];
    // Nor renamed at roll-over: the checked name keeps its file.
    EXPECT_FALSE(files.renameNoReplace(path, dir.file("Log20240223153012045.txt")));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir.file("Log20240223153012045.txt")));

    // The link removed, the next line starts a file of the log's own; a new plant is reported
    // again.
    ASSERT_TRUE(std::filesystem::remove(path));
    write("third");
    EXPECT_NE(readFile(path).find(": third\r\n"), std::string::npos);
    EXPECT_EQ(readFile(victim), "system data");
    ASSERT_TRUE(std::filesystem::remove(path));
    ASSERT_TRUE(
        ::CreateHardLinkW(windows::toWide(path).c_str(), windows::toWide(victim).c_str(), nullptr));
    write("fourth");
    EXPECT_EQ(refusals.size(), 2u);
    EXPECT_EQ(readFile(victim), "system data");
}

TEST_F(BrazilianLog, AFolderUnderTheLogsNameIsRefused) {
    std::filesystem::create_directory(path);
    write("lost");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("it is a folder"), std::string::npos) << refusals[0];
}

TEST_F(BrazilianLog, MissingFolderLosesTheLineAndCreatesNothing) {
    path = dir.file("gone") + "\\LogSrvWSTavro.txt";
    write("lost");
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

}  // namespace
}  // namespace svcw

namespace svcw::windows {
namespace {

// The log's own decisions, on the attributes each kind of name reports of itself when opened
// without following its reparse point (Wine cannot make a junction or a symbolic link that
// Windows' own calls would report as one).
TEST(LogFileDecision, JunctionsAndSymbolicLinksAreRefusedAsFilesAndAsFolders) {
    const struct {
        const char* what;
        DWORD attributes;
        DWORD type;
        DWORD links;
        const char* refusal;
    } files[] = {
        {"plain file", FILE_ATTRIBUTE_ARCHIVE, FILE_TYPE_DISK, 1, ""},
        {"file symbolic link", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_REPARSE_POINT,
         FILE_TYPE_DISK, 1, "it is a junction or a symbolic link"},
        {"junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, FILE_TYPE_DISK, 1,
         "it is a junction or a symbolic link"},
        {"folder symbolic link",
         FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_ARCHIVE,
         FILE_TYPE_DISK, 1, "it is a junction or a symbolic link"},
        {"folder", FILE_ATTRIBUTE_DIRECTORY, FILE_TYPE_DISK, 1, "it is a folder"},
        {"hard link", FILE_ATTRIBUTE_ARCHIVE, FILE_TYPE_DISK, 2,
         "it has 2 hard links (its content is also reachable under another name)"},
        {"named pipe", FILE_ATTRIBUTE_NORMAL, FILE_TYPE_PIPE, 1, "it is not a plain file"},
    };
    for (const auto& f : files)
        EXPECT_EQ(logFileRefusal(f.attributes, f.type, f.links), f.refusal) << f.what;

    EXPECT_FALSE(isLinkedFolder(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(isLinkedFolder(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    EXPECT_TRUE(isLinkedFolder(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                               FILE_ATTRIBUTE_ARCHIVE));
}

// A folder on the log's path that reports itself a junction or a symbolic link, whether the
// log's own folder or one further up: nothing is made, written or renamed under it. Wine cannot
// make a junction, so the folder's real attributes are read and the reparse point's bit, which
// a junction or a folder symbolic link reports, is added for the one named linked.
TEST(LogFileDecision, NothingIsWrittenOrRenamedUnderALinkedFolder) {
    test::TempDir dir;
    const std::string top = dir.file("Logs");
    const std::string own = top + "\\SrvWSTavro";
    ASSERT_TRUE(std::filesystem::create_directories(own));
    const std::string path = own + "\\LogSrvWSTavro.txt";
    for (const std::string& linked : {own, top}) {
        SCOPED_TRACE(linked);
        std::vector<std::string> refusals;
        WindowsLogFileSystem files([&](const std::string& t) { refusals.push_back(t); },
                                   [&](const std::wstring& folder, HANDLE opened) {
                                       std::optional<unsigned long> attributes =
                                           folderAttributesOf(folder, opened);
                                       if (attributes && folder == toWide(linked))
                                           *attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
                                       return attributes;
                                   });
        EXPECT_FALSE(files.openForAppend(path));
        EXPECT_FALSE(std::filesystem::exists(path));
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_NE(refusals[0].find("LogSrvWSTavro.txt: its folder " + linked +
                                   " is a junction or a symbolic link"),
                  std::string::npos)
            << refusals[0];

        test::writeFile(path, "planted");
        EXPECT_FALSE(files.renameNoReplace(path, own + "\\Log20240223153012045.txt"));
        EXPECT_TRUE(std::filesystem::exists(path));
        std::filesystem::remove(path);
    }
}

TEST(LogFolderAccess, WritersOtherThanTheAdministratorsAreNamed) {
    const struct {
        const wchar_t* sddl;
        const char* writers;  // nullptr: none
    } cases[] = {
        // What /INSTALL gives a folder it makes.
        {kLogFolderSddl, nullptr},
        // Read for users, and an entry that applies only to what is made inside.
        {L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)(A;OICIIO;FA;;;AU)", nullptr},
        // A folder a user made under C:\ (what it inherits there), owned by that user.
        {L"O:S-1-5-21-1-2-3-1001D:(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1301bf;;;AU)",
         "S-1-5-21-1-2-3-1001: owner, NT AUTHORITY\\Authenticated Users: write"},
        // Create-folders alone is enough to plant a junction.
        {L"O:BAD:(A;;0x4;;;BU)", "BUILTIN\\Users: write"},
        {L"O:BAD:(A;;0x1;;;BU)", nullptr},
        {L"O:BA", "Everyone: no access list at all"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> writers = otherWritersOfSddl(c.sddl);
        if (c.writers == nullptr) {
            EXPECT_FALSE(writers) << toUtf8(c.sddl) << ": " << *writers;
        } else {
            ASSERT_TRUE(writers) << toUtf8(c.sddl);
            EXPECT_EQ(*writers, c.writers);
        }
    }
}

}  // namespace
}  // namespace svcw::windows

namespace svcw::windows {
namespace {

// Wine keeps no access list on its files (it reads back one of its own making), so the list the
// folder gets is real-Windows-only; kLogFolderSddl itself is checked above.
TEST(LogFolderAccess, InstallMakesAMissingFolder) {
    test::TempDir dir;
    const std::string folder = dir.file("Logs");
    ASSERT_TRUE(createLogFolder(folder));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // One level only, and an existing folder is left as it is.
    EXPECT_FALSE(createLogFolder(dir.file("a") + "\\b"));
    EXPECT_TRUE(createLogFolder(folder));
}

}  // namespace
}  // namespace svcw::windows
