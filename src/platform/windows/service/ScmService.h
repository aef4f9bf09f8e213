#pragma once

// The service host's adapters for the service control manager (SCM): status reports, control
// requests, the dispatcher and the service-main entry, registration, the event log and the
// install and uninstall messages.

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "config/UConfig.h"
#include "platform/windows/service/ScmRecovery.h"
#include "platform/windows/service/ScmWatchdog.h"
#include "service/ScmStatus.h"
#include "service/ServiceHost.h"
#include "service/ServiceInstall.h"
#include "service/ServicePorts.h"
#include "service/TTimer.h"

namespace svcw::windows {

// Owners of the service manager's and the event log's handles.
struct CloseScHandle {
    void operator()(SC_HANDLE h) const { ::CloseServiceHandle(h); }
};
using UniqueScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, CloseScHandle>;

struct DeregisterSource {
    void operator()(HANDLE h) const { ::DeregisterEventSource(h); }
};
using UniqueEventSource = std::unique_ptr<std::remove_pointer_t<HANDLE>, DeregisterSource>;

// Events through RegisterEventSourceW / ReportEventW: category 0, the text as the one insertion
// string, whose text the executable's message table gives each event id (EventSources.h). The
// kind sets the type and the id (eventTypeAndId). Each source is opened at its first event and
// kept until the object goes.
class WindowsEventLog final : public EventLog {
  public:
    void write(EventKind kind, const std::string& source, const std::string& text) override;

  private:
    std::mutex mutex_;
    std::map<std::string, UniqueEventSource> sources_;
};

// Reports every state with SetServiceStatus once the control callback is registered. A failed
// report throws with the system's text (the host writes it to the event log). A stop on a
// failure of the service's own carries a non-zero exit code (ScmStatusSequence). The watchdog,
// when given, takes the cycle thread's signs of life.
class ScmStatusReporter final : public StatusReporter {
  public:
    explicit ScmStatusReporter(ScmWatchdog* watchdog = nullptr) : watchdog_(watchdog) {}
    void attach(SERVICE_STATUS_HANDLE handle);
    void report(ServiceState state, std::chrono::milliseconds waitHint) override;
    void reportFailed(ServiceFailure failure, std::chrono::milliseconds waitHint) override;
    // True while a stop or a shutdown is reported pending (the last report).
    bool stopPending() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return stopPending_;
    }
    std::chrono::milliseconds watchdogTimeout() const override {
        return watchdog_ != nullptr ? watchdog_->timeout() : std::chrono::milliseconds{};
    }
    void keepAlive() override {
        if (watchdog_ != nullptr) watchdog_->beat();
    }

  private:
    void send(const ScmStatusRecord& record);

    ScmWatchdog* watchdog_;
    std::mutex mutex_;
    bool stopPending_ = false;
    SERVICE_STATUS_HANDLE handle_ = nullptr;
    ScmStatusSequence sequence_;
};

// The control requests that the control callback posts, in the order they came; the service
// thread takes them.
class ScmRequestQueue final : public RequestSource {
  public:
    void post(ControlRequest request);
    ControlRequest wait() override;
    std::optional<ControlRequest> poll() override;

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<ControlRequest> queue_;
};

// Service mode. The host is built over status() and requests() and started through start(): the
// dispatcher thread calls StartServiceCtrlDispatcherW with the one-entry service table while the
// main thread runs the timer's ticks, so every cycle. The SCM runs the service-main entry on a
// thread of its own: it registers the control callback (which only posts), reports the start
// pending and runs the service thread to its end. One instance per process.
class ScmServiceProcess final : public ServiceThreadLauncher {
  public:
    // source: the executable's file name, under which a failed dispatcher call is recorded;
    // watchdog: the bound of the watchdog (zero: none).
    ScmServiceProcess(EventLog& events, std::string source, std::chrono::milliseconds watchdog);
    ScmServiceProcess(const ScmServiceProcess&) = delete;
    ScmServiceProcess& operator=(const ScmServiceProcess&) = delete;
    ~ScmServiceProcess() override;

    StatusReporter& status() { return status_; }
    RequestSource& requests() { return requests_; }

    void start(std::function<void()> serviceThread, std::function<void()> ended) override;
    // Waits for the dispatcher thread. A failed call (1063: not started by the SCM) is written
    // to the event log with the system's text.
    void join() override;
    // The dispatcher's error code, 0 once the service has run and stopped.
    unsigned long dispatcherError() const { return dispatcherError_; }

  private:
    static void WINAPI serviceMain(DWORD argc, LPWSTR* argv);
    static void WINAPI controlHandler(DWORD code);
    // No sign of life from the cycle thread within the bound: the event, the failed stop, and
    // the end of the process (exit code 1) without waiting for the stuck thread. When a stop
    // was asked for and waits for that cycle, the stop is what it ends with: no failure.
    void watchdogExpired();

    EventLog& events_;
    std::string source_;
    ScmWatchdog watchdog_;
    ScmStatusReporter status_;
    ScmRequestQueue requests_;
    std::function<void()> serviceThread_;
    std::thread dispatcher_;
    unsigned long dispatcherError_ = 0;
};

// Registration with the service control manager. The manager is opened (all access) when the
// object is made: a failure there throws ESystemError out of the install or uninstall command.
class ScmServiceManager final : public ServiceManager {
  public:
    // executablePath: the program the SCM runs (in double quotes) and the event sources' message
    // file; configPort: the port through which the new service's configuration is set.
    explicit ScmServiceManager(std::wstring executablePath,
                               ServiceConfigFactory configPort = scmServiceConfig);
    // Own process, automatic start, normal error control, LocalSystem, the display name; then
    // the recovery actions, the service SID and the privileges kept (ScmRecovery.h, through the
    // configuration port), and the event sources SrvTavro and the executable's file name with
    // this program as their message file. DeleteService removes the first three with the
    // registration. The new service's handle stays open for the install hook.
    void createService() override;
    // The service just created (undoing an install), or the one registered, and its event
    // sources.
    void deleteService() override;
    // Closes the new service's handle; nothing else to do on Windows.
    std::string activateService() override;
    // The description of the service just created (through the configuration port).
    void setDescription(const std::string& text);

  private:
    ServiceConfigFactory configPort_;
    std::wstring executablePath_;
    std::wstring imagePath_;
    std::vector<std::string> eventSources_;
    UniqueScHandle manager_;
    UniqueScHandle service_;
};

// The service key as the install hook writes it: its description goes to the SCM through the
// manager, every other value to the key itself.
class ServiceKeyStorage final : public ConfigStorage {
  public:
    ServiceKeyStorage(ConfigStorage& key, ScmServiceManager& manager)
        : key_(key), manager_(manager) {}
    std::string ReadString(const std::string& name, const std::string& def) override {
        return key_.ReadString(name, def);
    }
    void WriteString(const std::string& name, const std::string& value) override;
    bool ReadBoolean(const std::string& name, bool def) override {
        return key_.ReadBoolean(name, def);
    }
    void WriteBoolean(const std::string& name, bool value) override {
        key_.WriteBoolean(name, value);
    }

  private:
    ConfigStorage& key_;
    ScmServiceManager& manager_;
};

// The install (install true) or uninstall command on the SCM, with its messages; returns the
// exit status (1 after a failure). Install registers the service and runs afterInstall with the
// service's key, whose description goes to the SCM. ESystemError escapes when the SCM cannot be
// opened (the caller shows it as an application error).
int runScmCommand(bool install, bool silent, ConfigStorage& serviceKey,
                  const std::function<void(ConfigStorage& serviceKey)>& afterInstall);

// The full path of the running executable.
std::wstring executablePath();

// Shows the command's messages in modal boxes (success: "Information", failure: "Error"), each
// also copied to standard output or standard error for scripts.
void showCommandOutcome(const CommandOutcome& outcome);

// The box of an error that escapes a command: "Application Error", naming the error class, the
// executable and the text.
void showApplicationError(const std::string& errorClass, const std::string& text);

}  // namespace svcw::windows
