// The /CONSOLE echo of the activity log, in process: what it shows and for how long.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StringAppendFile.h"
#include "TestSupport.h"
#include "service/ConsoleRun.h"
#include "util/ActivityLog.h"

namespace svcw::test {
namespace {

// Log files that keep in memory what was written to them, and every folder there.
class MemoryLogFiles final : public LogFileSystem {
  public:
    std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
        paths.push_back(path);
        return std::make_unique<StringAppendFile>(written);
    }
    bool renameNoReplace(const std::string&, const std::string&) override { return false; }
    bool folderExists(const std::string&) override { return true; }
    std::string written;
    std::vector<std::string> paths;  // of each line, in order
};

// A fixed clock and date-time texts; the code page is UTF-8 itself.
class PlainLocale final : public Locale {
  public:
    std::string shortDate(const LocalDateTime&) const override { return "23/02/2024"; }
    std::string longTime(const LocalDateTime&) const override { return "15:30:12"; }
    std::string toCodePage(std::string_view utf8) const override { return std::string(utf8); }
};

// The echo shows what reached the log file of each log it was given to, and nothing of a log
// made without it, so that a second console run echoes its own lines, not those of the first.
TEST(ConsoleRun, LogEchoShowsWhatReachesTheFileOfTheLogsItWasGivenTo) {
    FakeClock clock;
    PlainLocale locale;
    MemoryLogFiles first, second;
    testing::internal::CaptureStdout();
    {
        StandardOutputLogEcho echo;
        ActivityLog(LogOutlets{{clock, locale, first}, "", &echo}, "LogSrvWSTavro.txt", true)
            .write("one");
    }
    ActivityLog(LogOutlets{{clock, locale, first}}, "LogSrvWSTavro.txt", true).write("unseen");
    {
        StandardOutputLogEcho echo;
        ActivityLog(LogOutlets{{clock, locale, second}, "", &echo}, "LogSrvWSTavro.txt", true)
            .write("two");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "23/02/2024 15:30:12: one\n23/02/2024 15:30:12: two\n");
    EXPECT_EQ(first.written, "23/02/2024 15:30:12: one\r\n23/02/2024 15:30:12: unseen\r\n");
    EXPECT_EQ(second.written, "23/02/2024 15:30:12: two\r\n");
}

// A line the file refused is not shown either.
TEST(ConsoleRun, LogEchoShowsNothingOfARefusedLine) {
    // Log files that open but take no bytes (a full disk).
    class FullDisk final : public LogFileSystem {
      public:
        std::unique_ptr<AppendFile> openForAppend(const std::string&) override {
            return std::make_unique<File>();
        }
        bool renameNoReplace(const std::string&, const std::string&) override { return false; }
        bool folderExists(const std::string&) override { return true; }

      private:
        class File final : public AppendFile {
          public:
            bool write(const char*, std::size_t) override { return false; }
            std::optional<std::uint64_t> sizeOnDisk() const override { return 0; }
        };
    } fullDisk;
    FakeClock clock;
    PlainLocale locale;
    testing::internal::CaptureStdout();
    {
        StandardOutputLogEcho echo;
        ActivityLog log(LogOutlets{{clock, locale, fullDisk}, "", &echo}, "LogSrvWSTavro.txt",
                        true);
        log.write("lost");
        log.writeStartFailure("lost too");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace svcw::test
