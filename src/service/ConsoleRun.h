#pragma once

// The foreground run (CONSOLE), the same on every platform: every activity-log line echoed to
// standard output, every state change reported on standard error.

#include "service/ServicePorts.h"
#include "util/ActivityLog.h"

namespace svcw {

// Copies every activity-log line to standard output as it reached the log file (CR LF shown as
// LF): the sink of the foreground run's logs (LogOutlets::echo).
class StandardOutputLogEcho final : public LogSink {
  public:
    void written(std::string_view bytes) override;
};

// One line per state change on standard error.
class ConsoleStatusReporter final : public StatusReporter {
  public:
    void report(ServiceState state, std::chrono::milliseconds waitHint) override;
};

}  // namespace svcw
