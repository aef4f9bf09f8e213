#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/posix/service/PosixService.h"
#include "service/USvcWSTavro.h"

namespace svcw::posix {

SdNotifyStatusReporter::SdNotifyStatusReporter() {
    uint64_t usec = 0;
    // Positive only when systemd set a watchdog for this very process.
    if (sd_watchdog_enabled(0, &usec) > 0) {
        watchdog_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
    }
}

void SdNotifyStatusReporter::keepAlive() {
    sd_notify(0, "WATCHDOG=1");
}

void SdNotifyStatusReporter::report(ServiceState state, std::chrono::milliseconds waitHint) {
    std::string shown = ServiceStateName(state);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        state_ = state;
        if (state == ServiceState::Running && !text_.empty()) shown = text_;
    }
    std::string message = "STATUS=" + shown + "\n";
    const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(waitHint).count();
    switch (state) {
        case ServiceState::Running:
            message += "READY=1\n";
            break;
        case ServiceState::StopPending:
            message += "STOPPING=1\n";
            break;
        default:
            break;
    }
    switch (state) {
        case ServiceState::StartPending:
        case ServiceState::StopPending:
        case ServiceState::PausePending:
        case ServiceState::ContinuePending:
            message += "EXTEND_TIMEOUT_USEC=" + std::to_string(usec) + "\n";
            break;
        default:
            break;
    }
    // A lost report is not worth stopping the service for; systemd times the state out.
    sd_notify(0, message.c_str());
}

void SdNotifyStatusReporter::statusText(const std::string& text) {
    const std::lock_guard<std::mutex> lock(mutex_);
    text_ = text;
    // Paused, the cycles go on, but the state is what a person must see; the line comes back
    // with the next Running.
    if (state_ == ServiceState::Running) sd_notify(0, ("STATUS=" + text).c_str());
}

}  // namespace svcw::posix
