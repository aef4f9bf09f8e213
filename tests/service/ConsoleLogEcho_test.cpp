// The /CONSOLE echo of the activity log, in process: what it shows and for how long.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "TestSupport.h"
#include "service/ConsoleRun.h"
#include "util/ActivityLog.h"

namespace svcw::test {
namespace {

// Log files that keep in memory what was written to them.
class MemoryLogFiles final : public LogFileSystem {
  public:
    std::unique_ptr<AppendFile> openForAppend(const std::string&) override {
        return std::make_unique<File>(written);
    }
    bool renameNoReplace(const std::string&, const std::string&) override { return false; }
    std::string written;

  private:
    class File final : public AppendFile {
      public:
        explicit File(std::string& to) : to_(to) {}
        bool write(const char* data, std::size_t size) override {
            to_.append(data, size);
            return true;
        }
        std::optional<std::uint64_t> sizeOnDisk() const override { return to_.size(); }

      private:
        std::string& to_;
    };
};

// A fixed clock and date-time texts; the code page is UTF-8 itself.
class PlainLocale final : public Locale {
  public:
    std::string shortDate(const LocalDateTime&) const override { return "23/02/2024"; }
    std::string longTime(const LocalDateTime&) const override { return "15:30:12"; }
    std::string toCodePage(std::string_view utf8) const override { return std::string(utf8); }
};

// The echo shows what reached the log file while it lives, and nothing once it is gone, so a
// second console run echoes its own lines, not those of the first.
TEST(ConsoleRun, LogEchoShowsWhatReachesTheFileForItsLifetime) {
    FakeClock clock;
    PlainLocale locale;
    MemoryLogFiles first, second;
    ActivityLog firstLog(clock, locale, first), secondLog(clock, locale, second);
    testing::internal::CaptureStdout();
    {
        StandardOutputLogEcho echo(firstLog);
        firstLog.write("LogSrvWSTavro.txt", "one");
    }
    firstLog.write("LogSrvWSTavro.txt", "unseen");
    {
        StandardOutputLogEcho echo(secondLog);
        secondLog.write("LogSrvWSTavro.txt", "two");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");
    EXPECT_EQ(first.written, "one\r\nunseen\r\n");
    EXPECT_EQ(second.written, "two\r\n");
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

      private:
        class File final : public AppendFile {
          public:
            bool write(const char*, std::size_t) override { return false; }
            std::optional<std::uint64_t> sizeOnDisk() const override { return 0; }
        };
    } fullDisk;
    FakeClock clock;
    PlainLocale locale;
    ActivityLog log(clock, locale, fullDisk);
    testing::internal::CaptureStdout();
    {
        StandardOutputLogEcho echo(log);
        log.write("LogSrvWSTavro.txt", "lost");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace svcw::test
