// The activity log's sinks, over in-memory ports: the echo is shown each line once as the file
// got it, the start-failure file takes its line whatever the switch, and a captured message is
// read in the log's code page.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StringAppendFile.h"
#include "util/ActivityLog.h"

namespace svcw {
namespace {

class FixedClock final : public Clock {
  public:
    LocalDateTime now() const override { return {2024, 2, 23, 15, 30, 12, 45}; }
};

// Latin-1 as the code page: a character above U+00FF becomes "?".
class Latin1Locale final : public Locale {
  public:
    std::string shortDate(const LocalDateTime&) const override { return "23/02/2024"; }
    std::string longTime(const LocalDateTime&) const override { return "15:30:12"; }
    std::string toCodePage(std::string_view utf8) const override {
        std::string out;
        for (std::size_t i = 0; i < utf8.size();) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            if (c < 0x80) {
                out += static_cast<char>(c);
                i += 1;
            } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() && c <= 0xC3) {
                out += static_cast<char>(((c & 0x03) << 6) | (utf8[i + 1] & 0x3F));
                i += 2;
            } else {
                out += '?';
                for (++i; i < utf8.size() && (utf8[i] & 0xC0) == 0x80;) ++i;
            }
        }
        return out;
    }
    std::string fromCodePage(std::string_view bytes) const override {
        std::string out;
        for (char b : bytes) {
            const auto c = static_cast<unsigned char>(b);
            if (c < 0x80) {
                out += b;
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        return out;
    }
};

// Files kept in memory by path; every folder exists but "missing".
class MemoryFiles final : public LogFileSystem {
  public:
    std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
        if (refuse) return nullptr;
        return std::make_unique<test::StringAppendFile>(files[path]);
    }
    bool renameNoReplace(const std::string&, const std::string&) override { return false; }
    bool folderExists(const std::string& path) override { return path != "missing"; }
    std::map<std::string, std::string> files;
    bool refuse = false;
};

class RecordingSink final : public LogSink {
  public:
    void written(std::string_view bytes) override { lines.emplace_back(bytes); }
    std::vector<std::string> lines;
};

struct LogSinks : ::testing::Test {
    FixedClock clock;
    Latin1Locale latin1;
    MemoryFiles files;
    RecordingSink echo;
    const std::string failureFile = std::string("failures") + kPathSeparator + kLogFileName;

    ActivityLog logOf(bool on) {
        return ActivityLog(LogOutlets{{clock, latin1, files}, "failures", &echo}, "log.txt", on);
    }
};

// A line longer than the writer's buffer reaches the file in several blocks; the echo is shown
// it once, whole, in the code page, with its CR LF.
TEST_F(LogSinks, EchoIsShownEachLineOnceAsTheFileGotIt) {
    ActivityLog log = logOf(true);
    const std::string message = "A\xc3\xa7\xc3\xa3o " + std::string(300, 'x');
    log.write(message);
    log.write("fim");
    const std::string first = "23/02/2024 15:30:12: A\xe7\xe3o " + std::string(300, 'x') + "\r\n";
    EXPECT_EQ(echo.lines, (std::vector<std::string>{first, "23/02/2024 15:30:12: fim\r\n"}));
    EXPECT_EQ(files.files["log.txt"], first + "23/02/2024 15:30:12: fim\r\n");
}

// The failure line of a start goes to the start-failure file as it stands, whatever the switch,
// and is echoed; the log file is not touched, nor anything when the folder is missing.
TEST_F(LogSinks, StartFailureLineGoesToItsFileWhateverTheSwitch) {
    ActivityLog log = logOf(false);
    log.write("not written");
    log.writeStartFailure("Erro ao iniciar servi\xc3\xa7o. -> 0 <- ");
    EXPECT_EQ(files.files.count("log.txt"), 0U);
    EXPECT_EQ(files.files[failureFile], "Erro ao iniciar servi\xe7o. -> 0 <- \r\n");
    EXPECT_EQ(echo.lines, (std::vector<std::string>{"Erro ao iniciar servi\xe7o. -> 0 <- \r\n"}));

    ActivityLog elsewhere(LogOutlets{{clock, latin1, files}, "missing", &echo}, "log.txt", true);
    elsewhere.writeStartFailure("lost");
    EXPECT_EQ(files.files.size(), 1U);
    EXPECT_EQ(echo.lines.size(), 1U);
}

// A line the file refused is not echoed, and the next line that reaches it is.
TEST_F(LogSinks, EchoSkipsARefusedLineOnly) {
    ActivityLog log = logOf(true);
    files.refuse = true;
    log.write("lost");
    files.refuse = false;
    log.write("kept");
    EXPECT_EQ(echo.lines, (std::vector<std::string>{"23/02/2024 15:30:12: kept\r\n"}));
}

// A captured message is read in the code page and written back: its bytes reach the file as
// they came, every byte value included, while the rest of the line is converted.
TEST_F(LogSinks, CapturedMessageKeepsTheBytesOfTheWire) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    ActivityLog log = logOf(true);
    log.writeCaptured("xml de Retorno \xc3\xa0: ", everyByte);
    EXPECT_EQ(files.files["log.txt"],
              "23/02/2024 15:30:12: xml de Retorno \xe0: " + everyByte + "\r\n");
}

}  // namespace
}  // namespace svcw
