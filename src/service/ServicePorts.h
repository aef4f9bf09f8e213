#pragma once

// What the service object and its host ask of the rest of the system. The process binds these
// to the settings store, the data module and the platform's service manager; the tests bind
// them to fakes.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "data/CycleReport.h"
#include "util/MonotonicClock.h"

namespace svcw {

// Reads of the settings key. Reads never fail: a missing or unreadable value gives the default.
class SettingsReader {
  public:
    virtual ~SettingsReader() = default;
    virtual std::string ReadString(const std::string& name, const std::string& defaultValue) = 0;
    virtual bool ReadBoolean(const std::string& name, bool defaultValue) = 0;
};

// The part of the data module that the service object drives.
class ServiceDataModule {
  public:
    virtual ~ServiceDataModule() = default;
    // Closes the database connection; closing a closed connection does nothing.
    virtual void closeConnection() = 0;
    // Configures the connection for the kind letter and opens it; false on failure.
    virtual bool ConectaBanco(const std::string& pBanco, const std::string& pHost,
                              const std::string& pDataBase, const std::string& pUsuario,
                              const std::string& pSenha) = 0;
    // One recall cycle over the pending requests; throws on the first error.
    virtual void ConsultaRecall() = 0;
    // Asks the cycle in progress (if any) to end after its current request; false lets
    // cycles run to their end again. Called from the service thread.
    virtual void interruptCycle(bool interrupt) = 0;
    virtual void GravaMensagemLog(const std::string& pMensagem) = 0;
};

// Told what every recall cycle did, on the cycle's thread, as soon as the cycle ends: also when
// an error ended it, before that error reaches the timer handler.
class CycleObserver {
  public:
    virtual ~CycleObserver() = default;
    virtual void cycleEnded(const CycleReport& report) = 0;
};

struct ServiceSettings;

// Makes the data module of a run with the settings the start read (its log file and switch,
// its recall query's settings, its connection's waits). The one it made before ends first; the
// one it returns lives until the next make or the maker's end.
class DataModuleMaker {
  public:
    virtual ~DataModuleMaker() = default;
    virtual ServiceDataModule& make(const ServiceSettings& settings) = 0;
};

using WallTime = std::chrono::system_clock::time_point;

// The calendar time, for what the service shows outside (the status line, the metrics file):
// never used to measure a span, which the monotonic clock does.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual WallTime now() const = 0;
};

class SystemWallClock final : public WallClock {
  public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
};

// Service states as the service manager sees them (the numbers are the classic SCM values).
enum class ServiceState {
    Stopped = 1,
    StartPending = 2,
    StopPending = 3,
    Running = 4,
    ContinuePending = 5,
    PausePending = 6,
    Paused = 7,
};

const char* serviceStateName(ServiceState state);

// Control requests as the host receives them from the service manager.
enum class ControlRequest { Stop, Pause, Continue, Interrogate, Shutdown, Other };

// Why a service stopped on a failure of its own. The numbers are what the Windows service
// manager is told as the service-specific exit code.
enum class ServiceFailure {
    Start = 1,     // the start handler failed, or an error escaped it
    Execute = 2,   // an error escaped the request loop
    Watchdog = 3,  // the cycle thread showed no progress within the watchdog's bound
};

// Reports every state change to the service manager.
class StatusReporter {
  public:
    virtual ~StatusReporter() = default;
    virtual void report(ServiceState state, std::chrono::milliseconds waitHint) = 0;
    // The last report when the service stops on a failure of its own, so that a service
    // manager that restarts failed services (the Windows recovery actions) does so. A plain
    // Stopped where the service manager goes by the process's end instead.
    virtual void reportFailed(ServiceFailure, std::chrono::milliseconds waitHint) {
        report(ServiceState::Stopped, waitHint);
    }

    // The service manager's watchdog, where it has one: how long it waits for a sign of life
    // before it ends the process (zero: no watchdog), and that sign. The cycle thread sends
    // it, so a cycle stuck where no time-out reaches stops the signs.
    virtual std::chrono::milliseconds watchdogTimeout() const { return {}; }
    virtual void keepAlive() {}

    // One line a person reads beside the running state (systemd's status text), sent from the
    // cycle thread after each cycle; nowhere to show it where the service manager has none.
    virtual void statusText(const std::string& /*text*/) {}
};

// What an event record tells, which sets its level (journal priority, Windows event type) and,
// on Windows, its event id.
enum class EventKind {
    ServiceError,       // a failure of the service itself: error
    HealthFailing,      // the look-ups have been failing for the alert period: warning
    HealthRestored,     // healthy again after failing: notice (information)
    MetricsUnwritable,  // the metrics file cannot be written: warning
};

// Records of the service machinery and of its health (the system's own messages go to the
// activity log).
class EventLog {
  public:
    virtual ~EventLog() = default;
    virtual void write(EventKind kind, const std::string& source, const std::string& text) = 0;
    void error(const std::string& source, const std::string& text) {
        write(EventKind::ServiceError, source, text);
    }
};

// Whole files written into a folder, each replacing the one before at once: a temporary file
// of its own in the same folder, then a rename over the name, so a reader sees the old file or
// the new one and never a part of either.
class FolderWriter {
  public:
    virtual ~FolderWriter() = default;
    // Throws std::runtime_error with the failing operation, the object and the system's message;
    // no temporary file is left behind.
    virtual void replaceFile(const std::string& folder, const std::string& name,
                             const std::string& bytes) = 0;
    // Empty when the folder exists and a file can be made in it (one is made and removed),
    // otherwise why not.
    virtual std::string whyNotWritable(const std::string& folder) = 0;
};

// Where the service thread takes its control requests from.
class RequestSource {
  public:
    virtual ~RequestSource() = default;
    // Blocks until a request arrives.
    virtual ControlRequest wait() = 0;
    // A request already waiting, without blocking.
    virtual std::optional<ControlRequest> poll() = 0;
};

// Brings the service thread to life: at once where the process itself is the service, or when
// the service manager calls the process's service-main entry (Windows).
class ServiceThreadLauncher {
  public:
    virtual ~ServiceThreadLauncher() = default;
    // Runs serviceThread on a thread of its own, now or when the service manager asks; ended
    // runs once the service has ended or is known never to run (the cycle thread then quits).
    virtual void start(std::function<void()> serviceThread, std::function<void()> ended) = 0;
    // Waits for the threads start made.
    virtual void join() = 0;
};

}  // namespace svcw
