#pragma once

// The foreground run (CONSOLE), the same on every platform: every activity-log line echoed to
// standard output, every state change reported on standard error.

#include <memory>

#include "service/ServicePorts.h"
#include "util/Platform.h"

namespace svcw {

// Copies every activity-log line to standard output as it is written (CR LF shown as LF), for as
// long as it lives. Made after the platform's ports are installed, it puts an echoing copy of
// the log files in their place, and the plain ones back when it goes.
class StandardOutputLogEcho {
  public:
    StandardOutputLogEcho();
    ~StandardOutputLogEcho();
    StandardOutputLogEcho(const StandardOutputLogEcho&) = delete;
    StandardOutputLogEcho& operator=(const StandardOutputLogEcho&) = delete;

  private:
    LogFileSystem& plain_;
    std::unique_ptr<LogFileSystem> echo_;
};

// One line per state change on standard error.
class ConsoleStatusReporter final : public StatusReporter {
  public:
    void Report(ServiceState state, std::chrono::milliseconds waitHint) override;
};

}  // namespace svcw
