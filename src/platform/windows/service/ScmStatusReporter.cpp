/*
 * Sends the service's state to the SCM and queues the control requests that come back. Reports are
 * numbered and sent under one lock; requests pass from the thread that posts them to the thread
 * that waits or polls, oldest first.
 */
#include <stdexcept>

#include "platform/windows/service/ScmService.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

void ScmStatusReporter::attach(SERVICE_STATUS_HANDLE handle) {
    const std::lock_guard<std::mutex> lock(mutex_);
    handle_ = handle;
}

void ScmStatusReporter::report(ServiceState state, std::chrono::milliseconds waitHint) {
    // The service-main thread and the service thread both report; one record at a time keeps
    // the checkpoints in order.
    const std::lock_guard<std::mutex> lock(mutex_);
    // The watchdog's expiry reads this to tell a hang during a stop, which it reports as stopped,
    // from a failure.
    stopPending_ = state == ServiceState::StopPending;
    send(sequence_.next(state, waitHint));
}

void ScmStatusReporter::reportFailed(ServiceFailure failure, std::chrono::milliseconds waitHint) {
    const std::lock_guard<std::mutex> lock(mutex_);
    send(sequence_.nextFailedStop(failure, waitHint));
}

// Callers hold the mutex. Before attach there is no handle, and the report throws with the text of
// ERROR_INVALID_HANDLE.
void ScmStatusReporter::send(const ScmStatusRecord& r) {
    SERVICE_STATUS status{};
    status.dwServiceType = r.serviceType;
    status.dwCurrentState = r.currentState;
    status.dwControlsAccepted = r.controlsAccepted;
    status.dwWin32ExitCode = r.win32ExitCode;
    status.dwServiceSpecificExitCode = r.serviceSpecificExitCode;
    status.dwCheckPoint = r.checkPoint;
    status.dwWaitHint = r.waitHint;
    if (handle_ == nullptr || !::SetServiceStatus(handle_, &status)) {
        throw std::runtime_error(
            systemMessage(handle_ == nullptr ? ERROR_INVALID_HANDLE : ::GetLastError()));
    }
}

void ScmRequestQueue::post(ControlRequest request) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(request);
    }
    // Notified after the lock is released, so the woken thread doesn't block on it at once.
    arrived_.notify_one();
}

ControlRequest ScmRequestQueue::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a request posted before the wait began, and a wake-up without one.
    arrived_.wait(lock, [this] { return !queue_.empty(); });
    const ControlRequest request = queue_.front();
    queue_.pop_front();
    return request;
}

std::optional<ControlRequest> ScmRequestQueue::poll() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    const ControlRequest request = queue_.front();
    queue_.pop_front();
    return request;
}

}  // namespace svcw::windows
