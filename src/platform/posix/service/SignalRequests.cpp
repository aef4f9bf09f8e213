/*
 * Turns blocked Unix signals into control requests and tells whether systemd is involved. The
 * control signals must be blocked before wait or poll is used, since both take pending signals
 * synchronously instead of through handlers. Both pass what they take to the same translation,
 * where only SIGTERM depends on the system's state.
 */
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/posix/service/PosixService.h"

namespace svcw::posix {

namespace {

// Blocking and both ways of waiting share this set; a signal that was waited for but not blocked
// could kill the process by its default action.
sigset_t controlSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&set, s);
    return set;
}

// systemd says "stopping" while the machine goes down (and only then for a unit's SIGTERM to
// be part of it).
bool systemShuttingDown() {
    int status = 0;
    // The printed word decides, not the exit status, and the prefix test ignores the newline after
    // it.
    std::string state = runCommand({"systemctl", "is-system-running"}, status);
    return state.rfind("stopping", 0) == 0;
}

}  // namespace

void blockControlSignals() {
    sigset_t set = controlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool startedBySystemd() {
    const char* socket = std::getenv("NOTIFY_SOCKET");
    return socket != nullptr && socket[0] != '\0';
}

bool systemdRunning() {
    // A negative result is an error and counts as no systemd.
    return sd_booted() > 0;
}

SignalRequestSource::SignalRequestSource(bool underSystemd) : underSystemd_(underSystemd) {}

ControlRequest SignalRequestSource::translate(int signal) const {
    switch (signal) {
        case SIGTERM:
            return (underSystemd_ && systemShuttingDown()) ? ControlRequest::Shutdown
                                                           : ControlRequest::Stop;
        case SIGINT:
            return ControlRequest::Stop;
        case SIGUSR1:
            return ControlRequest::Pause;
        case SIGUSR2:
            return ControlRequest::Continue;
        case SIGHUP:
            return ControlRequest::Interrogate;
        default:
            return ControlRequest::Other;
    }
}

ControlRequest SignalRequestSource::wait() {
    sigset_t set = controlSignals();
    for (;;) {
        int s = sigwaitinfo(&set, nullptr);
        if (s > 0) return translate(s);
        // EINTR: a signal outside the set interrupted the wait; wait again.
    }
}

std::optional<ControlRequest> SignalRequestSource::poll() {
    sigset_t set = controlSignals();
    timespec none{0, 0};
    // The zero timeout makes this return at once, with -1 when no control signal is pending.
    int s = sigtimedwait(&set, nullptr, &none);
    if (s > 0) return translate(s);
    return std::nullopt;
}

}  // namespace svcw::posix
