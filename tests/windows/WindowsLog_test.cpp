// The activity log on Windows: regional formats, the ANSI code page with best fit, the file's
// sharing and the roll-over.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/windows/system/UniqueHandle.h"
#include "platform/windows/system/WideText.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "util/UFuncoes.h"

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
    windows::WindowsLogFileSystem files;
    PlatformOverride use{Platform{&clock, &ptBR, &files}};
    std::string path = dir.file("LogSrvWSTavro.txt");

    void write(const std::string& message) {
        GravaArquivoLog(path, FormataDataHoraLog(clock.now()) + ": " + message);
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
    write("xml de Retorno: " + ptBR.fromCodePage(wire) + " " + ptBR.fromCodePage(everyByte));
    write("Servi\xc3\xa7o Parado");
    EXPECT_EQ(readFile(path), "23/02/2024 15:30:12: xml de Retorno: " + wire + " " + everyByte +
                                  "\r\n23/02/2024 15:30:12: Servi\xe7o Parado\r\n");
}

TEST_F(BrazilianLog, MissingFolderLosesTheLineAndCreatesNothing) {
    path = dir.file("gone") + "\\LogSrvWSTavro.txt";
    write("lost");
    EXPECT_FALSE(std::filesystem::exists(dir.file("gone")));
}

}  // namespace
}  // namespace svcw
