/*
 * Turns console control events into stop and shutdown requests for the service host. The system
 * calls onConsoleEvent on a thread of its own; it finds the source through gActive and posts to a
 * queue guarded by a mutex, from which wait and poll take requests in order of arrival. Error
 * events go to standard error here.
 */
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {
namespace {

// The handler receives no context argument, so this pointer leads it to the source; the one made
// last wins.
std::atomic<ConsoleCtrlRequestSource*> gActive{nullptr};

BOOL WINAPI onConsoleEvent(DWORD ctrlType) {
    ConsoleCtrlRequestSource* source = gActive.load();
    // FALSE passes the event on to the next handler, in the end the system's default.
    return (source != nullptr && source->Post(ctrlType)) ? TRUE : FALSE;
}

}  // namespace

ConsoleCtrlRequestSource::ConsoleCtrlRequestSource() {
    // Set before the handler is registered, so that the first event already finds its source; the
    // destructor goes in reverse.
    gActive.store(this);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

ConsoleCtrlRequestSource::~ConsoleCtrlRequestSource() {
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    gActive.store(nullptr);
}

bool ConsoleCtrlRequestSource::Post(unsigned long ctrlType) {
    ControlRequest request;
    switch (ctrlType) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
            request = ControlRequest::Stop;
            break;
        case CTRL_SHUTDOWN_EVENT:
            request = ControlRequest::Shutdown;
            break;
        default:
            return false;
    }
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(request);
    }
    // Notified after the mutex is released, so a woken waiter need not block on it again.
    arrived_.notify_all();
    return true;
}

ControlRequest ConsoleCtrlRequestSource::wait() {
    std::unique_lock lock(mutex_);
    // The condition covers requests posted before the wait and spurious wake-ups.
    arrived_.wait(lock, [this] { return !pending_.empty(); });
    ControlRequest request = pending_.front();
    pending_.pop_front();
    return request;
}

std::optional<ControlRequest> ConsoleCtrlRequestSource::poll() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    ControlRequest request = pending_.front();
    pending_.pop_front();
    return request;
}

void StderrEventLog::write(EventKind /*kind*/, const std::string& source, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", source.c_str(), text.c_str());
    std::fflush(stderr);
}

std::string ExecutableName() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring_view full(path, n);
    const auto slash = full.find_last_of(L"\\/");
    return toUtf8(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
}

}  // namespace svcw::windows
