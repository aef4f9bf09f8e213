#pragma once

// The service host's adapters on Linux: status reports through sd_notify, error records through
// syslog, control requests from signals, and registration as a systemd unit.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/RegStorage.h"
#include "service/ServiceInstall.h"
#include "service/ServicePorts.h"

namespace svcw::posix {

// Reports every state to systemd: READY=1 when running, STOPPING=1 when a stop begins,
// STATUS= always, and EXTEND_TIMEOUT_USEC= for the wait hint of pending states. The unit's
// watchdog (WatchdogSec=, handed over in WATCHDOG_USEC) is fed with WATCHDOG=1. While running,
// the status is the last line of the cycles (statusText), the state's name before the first.
class SdNotifyStatusReporter final : public StatusReporter {
  public:
    SdNotifyStatusReporter();
    void report(ServiceState state, std::chrono::milliseconds waitHint) override;
    std::chrono::milliseconds watchdogTimeout() const override { return watchdog_; }
    void keepAlive() override;
    void statusText(const std::string& text) override;

  private:
    std::chrono::milliseconds watchdog_{0};
    std::mutex mutex_;  // the state is reported from the service thread, the text from the cycles
    ServiceState state_ = ServiceState::StartPending;
    std::string text_;
};

// syslog, facility LOG_DAEMON, with the source as the ident, at the kind's level: LOG_ERR for a
// failure of the service, LOG_WARNING for failing health and an unwritable metrics file,
// LOG_NOTICE for health restored. When standard error is not the journal's stream already (a
// run by hand), the record is copied there too.
class SyslogEventLog final : public EventLog {
  public:
    void write(EventKind kind, const std::string& source, const std::string& text) override;
};

// Blocks the control signals (SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP) in the calling thread;
// threads created afterwards inherit the mask, so only sigwaitinfo takes them. Call it first
// thing, before any thread exists.
void BlockControlSignals();

// Control requests from signals: SIGTERM and SIGINT stop (SIGTERM while the system is going
// down: shutdown), SIGUSR1 pause, SIGUSR2 continue, SIGHUP interrogate.
class SignalRequestSource final : public RequestSource {
  public:
    // underSystemd: ask systemd, on SIGTERM, whether the system is shutting down.
    explicit SignalRequestSource(bool underSystemd);
    ControlRequest wait() override;
    std::optional<ControlRequest> poll() override;

  private:
    ControlRequest translate(int signal) const;
    bool underSystemd_;
};

// True when the process was started by systemd as a notify service.
bool StartedBySystemd();
// True when systemd runs this machine.
bool SystemdRunning();

// Runs a program (looked up in PATH) with the arguments, without a shell; its standard output
// is returned, its exit status stored in status (-1 when it could not be run).
std::string RunCommand(const std::vector<std::string>& argv, int& status);

// $SVCWSTAVRO_UNIT_DIR when set and not empty, otherwise /etc/systemd/system.
std::filesystem::path unitDir();

// The unit file's text for the executable at path and the configuration folder.
std::string UnitFileText(const std::string& executable, const std::string& configDir);

// The full path of the running executable.
std::string ExecutablePath();
// The running executable's file name.
std::string ExecutableName();

// Registration as a systemd unit: the unit file SrvTavro.service in the unit folder, and the
// registration record under the service's key of the registry file (MRegDesc).
class SystemdServiceManager final : public ServiceManager {
  public:
    SystemdServiceManager(std::filesystem::path unitFolder, TRegStorage& serviceKey,
                          std::string executable, std::string configDir);
    void CreateService() override;
    void DeleteService() override;
    std::string ActivateService() override;
    std::filesystem::path UnitFile() const;

  private:
    std::filesystem::path folder_;
    TRegStorage& serviceKey_;
    std::string executable_;
    std::string configDir_;
};

}  // namespace svcw::posix
