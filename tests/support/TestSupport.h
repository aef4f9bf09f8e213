#pragma once

// Small helpers shared by the test suites: a temporary folder, file reading, a settable clock.

#include <filesystem>
#include <string>

#include "util/ActivityLog.h"
#include "util/Platform.h"

namespace svcw::test {

// A fresh folder under the system's temp dir, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

class FakeClock final : public Clock {
  public:
    LocalDateTime value{2024, 2, 23, 15, 30, 12, 45};
    LocalDateTime now() const override { return value; }
};

// This platform's own clock, locale and log files, one set for the test process; the first call
// makes them (on POSIX, setting the process locale from the environment).
LogPorts systemLogPorts();
// What the process's activity logs are made over: the ports above, with the start-failure file
// in startFailureFolder and no echo.
LogOutlets systemLog(const std::string& startFailureFolder = kStartFailureFolder);

}  // namespace svcw::test
