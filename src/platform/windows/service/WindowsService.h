#pragma once

// The service host's adapters on Windows for the foreground run (CONSOLE): control requests
// from the console's Ctrl-C, Ctrl-Break and close events, error records on standard error.
// The service control manager's host, install and the event log come with the Windows service.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "service/ServicePorts.h"

namespace svcw::windows {

// Ctrl-C, Ctrl-Break, closing the console window, log-off and shutdown each ask for a stop
// (shutdown for the last), through SetConsoleCtrlHandler. One instance at a time.
class ConsoleCtrlRequestSource final : public RequestSource {
  public:
    ConsoleCtrlRequestSource();
    ~ConsoleCtrlRequestSource() override;
    ConsoleCtrlRequestSource(const ConsoleCtrlRequestSource&) = delete;
    ConsoleCtrlRequestSource& operator=(const ConsoleCtrlRequestSource&) = delete;

    ControlRequest wait() override;
    std::optional<ControlRequest> poll() override;

    // What the console's handler does with an event (CTRL_C_EVENT, ...): true when it was taken.
    bool Post(unsigned long ctrlType);

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<ControlRequest> pending_;
};

// "source: text" on standard error.
class StderrEventLog final : public EventLog {
  public:
    void write(EventKind kind, const std::string& source, const std::string& text) override;
};

// The running executable's file name ("SvcWSTavro.exe").
std::string ExecutableName();

}  // namespace svcw::windows
