// The /CONSOLE echo of the activity log, in process: which log files it wraps and gives back.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "service/ConsoleRun.h"
#include "util/Platform.h"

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

void writeLine(const std::string& line) {
    logFiles().openForAppend("LogSrvWSTavro.txt")->write(line.data(), line.size());
}

// The echo wraps the log files in force when it is made and puts them back when it goes, so a
// second console run echoes over its own log files, not over those of the first.
TEST(ConsoleRun, LogEchoWrapsTheLogFilesInstalledWhenItIsMade) {
    MemoryLogFiles first, second;
    testing::internal::CaptureStdout();
    {
        PlatformOverride use{Platform{nullptr, nullptr, &first}};
        {
            StandardOutputLogEcho echo;
            writeLine("one\r\n");
        }
        EXPECT_EQ(&logFiles(), &first);
    }
    {
        PlatformOverride use{Platform{nullptr, nullptr, &second}};
        StandardOutputLogEcho echo;
        writeLine("two\r\n");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one\ntwo\n");
    EXPECT_EQ(first.written, "one\r\n");
    EXPECT_EQ(second.written, "two\r\n");
}

}  // namespace
}  // namespace svcw::test
