#pragma once

// The foreground run (CONSOLE), the same on every platform: every activity-log line echoed to
// standard output, every state change reported on standard error.

#include "service/ServicePorts.h"

namespace svcw {

// Copies every activity-log line to standard output as it is written (CR LF shown as LF).
// Call it once, after the platform's ports are installed.
void EchoLogToStandardOutput();

// One line per state change on standard error.
class ConsoleStatusReporter final : public StatusReporter {
  public:
    void Report(ServiceState state, std::chrono::milliseconds waitHint) override;
};

}  // namespace svcw
