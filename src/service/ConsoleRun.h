#pragma once

// The foreground run (CONSOLE), the same on every platform: every activity-log line echoed to
// standard output, every state change reported on standard error.

#include "service/ServicePorts.h"
#include "util/ActivityLog.h"

namespace svcw {

// Copies every activity-log line to standard output as it reaches the log file (CR LF shown as
// LF), for as long as it lives: a sink of the log from its making to its end.
class StandardOutputLogEcho final : public LogSink {
  public:
    explicit StandardOutputLogEcho(ActivityLog& log);
    ~StandardOutputLogEcho() override;
    StandardOutputLogEcho(const StandardOutputLogEcho&) = delete;
    StandardOutputLogEcho& operator=(const StandardOutputLogEcho&) = delete;

    void written(std::string_view bytes) override;

  private:
    ActivityLog& log_;
};

// One line per state change on standard error.
class ConsoleStatusReporter final : public StatusReporter {
  public:
    void report(ServiceState state, std::chrono::milliseconds waitHint) override;
};

}  // namespace svcw
