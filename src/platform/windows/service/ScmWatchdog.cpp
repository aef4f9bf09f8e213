/*
 * Runs an expiry action on a thread of its own when no beat arrives within the timeout. The thread
 * sleeps until the last beat plus the timeout, and disarm wakes and joins it.
 */
#include "platform/windows/service/ScmWatchdog.h"

#include <windows.h>

#include <string>

#include "platform/windows/system/WideText.h"
#include "service/USvcWSTavro.h"

namespace svcw::windows {

ScmWatchdog::ScmWatchdog(std::chrono::milliseconds timeout, std::function<void()> expired)
    : timeout_(timeout), expired_(std::move(expired)) {}

ScmWatchdog::~ScmWatchdog() {
    disarm();
}

void ScmWatchdog::arm() {
    // An armed watchdog keeps its one thread; after disarm it can be armed again.
    if (timeout_.count() <= 0 || thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread starts, or its first deadline would count from an old time.
        last_ = Clock::now();
        stop_ = false;
    }
    thread_ = std::thread([this] { watch(); });
}

void ScmWatchdog::beat() {
    const std::lock_guard<std::mutex> lock(mutex_);
    last_ = Clock::now();
}

void ScmWatchdog::disarm() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // Joined without the lock, which watch needs in order to leave. The expiry action must not
    // call disarm, as it runs on this very thread.
    if (thread_.joinable()) thread_.join();
}

void ScmWatchdog::watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // A beat wakes nobody; the deadline is worked out again on waking. With 600 s, armed at 0
        // and a beat at 400, the thread wakes at 600 and sleeps on until 1000.
        const Clock::time_point deadline = last_ + timeout_;
        if (Clock::now() >= deadline) {
            lock.unlock();
            expired_();
            return;
        }
        changed_.wait_until(lock, deadline);
    }
}

std::chrono::milliseconds watchdogFromServiceKey() {
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + toWide(kServiceName);
    DWORD seconds = 0;
    DWORD size = sizeof seconds;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"WatchdogSec", RRF_RT_REG_DWORD, nullptr,
                       &seconds, &size) != ERROR_SUCCESS) {
        return kDefaultWatchdog;
    }
    return std::chrono::seconds(seconds);
}

}  // namespace svcw::windows
