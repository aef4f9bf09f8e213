#include <exception>
#include <string>
#include <system_error>

#include "platform/windows/service/ScmService.h"
#include "platform/windows/system/WideText.h"
#include "service/USvcWSTavro.h"

namespace svcw::windows {

namespace {

// The SCM calls the service-main entry and the control callback without a context: they reach
// the process's one service through this.
ScmServiceProcess* gProcess = nullptr;

std::wstring serviceNameW() {
    return toWide(kServiceName);
}

}  // namespace

ScmServiceProcess::ScmServiceProcess(EventLog& events, std::string source,
                                     std::chrono::milliseconds watchdog)
    : events_(events),
      source_(std::move(source)),
      watchdog_(watchdog, [this] { watchdogExpired(); }),
      status_(&watchdog_) {}

void ScmServiceProcess::watchdogExpired() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(watchdog_.timeout());
    const std::string text = "Service failed on execute: the recall cycle showed no progress for " +
                             std::to_string(seconds.count()) + " s; the process ends";
    events_.error(kServiceName, text);
    const bool stopping = status_.stopPending();
    try {
        if (stopping) {
            status_.report(ServiceState::Stopped, kWaitHint);
        } else {
            status_.reportFailed(ServiceFailure::Watchdog, kWaitHint);
        }
    } catch (const std::exception& e) {
        events_.error(kServiceName, e.what());
    }
    // The cycle thread is stuck where nothing reaches it: no orderly end is possible.
    ::TerminateProcess(::GetCurrentProcess(), stopping ? 0 : 1);
}

ScmServiceProcess::~ScmServiceProcess() {
    if (dispatcher_.joinable()) dispatcher_.join();
    if (gProcess == this) gProcess = nullptr;
}

void WINAPI ScmServiceProcess::controlHandler(DWORD code) {
    // Runs on the dispatcher thread: post and return at once, whatever the service is doing.
    if (gProcess != nullptr) gProcess->requests_.post(controlRequestFromScmCode(code));
}

void WINAPI ScmServiceProcess::serviceMain(DWORD, LPWSTR*) {
    // The table has one entry, so the SCM names this service; the start parameters are unused.
    ScmServiceProcess& self = *gProcess;
    SERVICE_STATUS_HANDLE handle =
        ::RegisterServiceCtrlHandlerW(serviceNameW().c_str(), &ScmServiceProcess::controlHandler);
    if (handle == nullptr) {
        self.events_.error(kServiceName, systemMessage(::GetLastError()));
        return;
    }
    self.status_.attach(handle);
    try {
        self.status_.report(ServiceState::StartPending, kWaitHint);
    } catch (const std::exception& e) {
        self.events_.error(kServiceName, e.what());
    }
    try {
        // The service thread reports the start again, runs the start handler and the requests,
        // and reports the service stopped as its last act.
        std::thread serviceThread(self.serviceThread_);
        serviceThread.join();
    } catch (const std::system_error& e) {
        self.events_.error(kServiceName, std::string("Service failed on execute: ") + e.what());
        try {
            self.status_.report(ServiceState::Stopped, kWaitHint);
        } catch (const std::exception& failed) {
            self.events_.error(kServiceName, failed.what());
        }
    }
}

void ScmServiceProcess::start(std::function<void()> serviceThread, std::function<void()> ended) {
    serviceThread_ = std::move(serviceThread);
    gProcess = this;
    watchdog_.arm();
    dispatcher_ = std::thread([this, ended = std::move(ended)] {
        std::wstring name = serviceNameW();
        SERVICE_TABLE_ENTRYW table[] = {{name.data(), &ScmServiceProcess::serviceMain},
                                        {nullptr, nullptr}};
        if (!::StartServiceCtrlDispatcherW(table)) dispatcherError_ = ::GetLastError();
        // The service has stopped, or never ran.
        if (ended) ended();
    });
}

void ScmServiceProcess::join() {
    if (dispatcher_.joinable()) dispatcher_.join();
    watchdog_.disarm();
    if (dispatcherError_ != 0) events_.error(source_, systemMessage(dispatcherError_));
}

}  // namespace svcw::windows
