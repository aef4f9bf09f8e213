/*
 * Drives the service through its states on the service thread. runServiceThread reports the
 * pending start, calls the start handler and, if that succeeds, stays in ServiceExecute until
 * execute sets terminated_; it then reports either a plain stop or a failed one. Requests are
 * executed one at a time, and state_ holds the last state reported, which is also what a refused
 * or failed request returns to. Errors from the handlers end up in the event log instead of
 * leaving the thread.
 */
#include "service/ServiceHost.h"

#include <exception>
#include <optional>

#include "util/ErrorText.h"

namespace svcw {

namespace {

const char* requestName(ControlRequest request) {
    switch (request) {
        case ControlRequest::Stop:
            return "stop";
        case ControlRequest::Pause:
            return "pause";
        case ControlRequest::Continue:
            return "continue";
        case ControlRequest::Interrogate:
            return "interrogate";
        case ControlRequest::Shutdown:
            return "shutdown";
        case ControlRequest::Other:
            break;
    }
    // Other falls through to here, so its failures are recorded as "Service failed on custom".
    return "custom";
}

}  // namespace

const char* serviceStateName(ServiceState state) {
    switch (state) {
        case ServiceState::Stopped:
            return "Stopped";
        case ServiceState::StartPending:
            return "Start pending";
        case ServiceState::StopPending:
            return "Stop pending";
        case ServiceState::Running:
            return "Running";
        case ServiceState::ContinuePending:
            return "Continue pending";
        case ServiceState::PausePending:
            return "Pause pending";
        case ServiceState::Paused:
            return "Paused";
    }
    // Reached only by a value outside the enumerators, such as a number cast to the type.
    return "Unknown";
}

ServiceHost::ServiceHost(TSrvTavro& service, StatusReporter& status, EventLog& events,
                         RequestSource& requests)
    : service_(service), status_(status), events_(events), requests_(requests) {}

void ServiceHost::report(ServiceState state) {
    // Set before the call, so state() and a later interrogate see the new state even when the
    // reporter throws. Such an error is only recorded: a service manager that cannot be told does
    // not bring the service down.
    state_ = state;
    try {
        status_.report(state, kWaitHint);
    } catch (const std::exception& e) {
        events_.error(kServiceName, e.what());
    }
}

void ServiceHost::runServiceThread() {
    report(ServiceState::StartPending);
    std::optional<ServiceFailure> failure;
    bool started = true;
    try {
        // The handler can fail in two ways, by clearing started or by throwing. Both become
        // ServiceFailure::Start and skip the request loop, but only a throw is recorded here with
        // its message.
        service_.ServiceStart(started);
    } catch (...) {
        events_.error(kServiceName, std::string("Service failed on start: ") +
                                        messageOf(std::current_exception()));
        started = false;
    }
    if (!started) failure = ServiceFailure::Start;
    if (started) {
        report(ServiceState::Running);
        try {
            ServiceExecute();
        } catch (...) {
            // execute catches what a request's handler throws, so an error arriving here comes
            // from outside that, for example from polling or waiting for requests.
            events_.error(kServiceName, std::string("Service failed on execute: ") +
                                            messageOf(std::current_exception()));
            failure = ServiceFailure::Execute;
        }
        // Requests still waiting are executed without waiting for more.
        ProcessRequests(false);
    }
    if (!failure) {
        report(ServiceState::Stopped);
        return;
    }
    // Set by hand because report() is bypassed: it would announce a plain Stopped, and the service
    // manager has to hear of the failure instead.
    state_ = ServiceState::Stopped;
    try {
        status_.reportFailed(*failure, kWaitHint);
    } catch (const std::exception& e) {
        events_.error(kServiceName, e.what());
    }
}

void ServiceHost::ServiceExecute() {
    while (!terminated_) ProcessRequests(true);
}

void ServiceHost::ProcessRequests(bool wait) {
    for (;;) {
        // Polling comes first, so waiting requests are taken before the loop blocks. Without wait,
        // the first empty poll returns; with wait, the call returns only once terminated_ is set.
        std::optional<ControlRequest> request = requests_.poll();
        if (!request) {
            if (!wait || terminated_) return;
            request = requests_.wait();
        }
        execute(*request);
        if (terminated_) return;
    }
}

void ServiceHost::execute(ControlRequest request) {
    // A repeated stop (a second Ctrl-C) that was queued while the first one ran has nothing
    // left to do.
    if (terminated_ && (request == ControlRequest::Stop || request == ControlRequest::Shutdown)) {
        return;
    }
    // The state to go back to. A stop refused while Paused reports StopPending and then Paused
    // again, not Running.
    const ServiceState before = state_;
    try {
        switch (request) {
            case ControlRequest::Stop: {
                report(ServiceState::StopPending);
                bool stopped = true;
                // No new cycle starts from here; the one in progress ends after the request
                // it is handling, so the stop never cuts into a request and never waits for
                // every pending one.
                service_.interruptCycle(true);
                // The timer runs the handler while no cycle is in progress. The interrupt has to
                // be set before this wait, or the cycle would first work through all its remaining
                // requests. The handler may clear stopped to refuse.
                service_.tmrVerifica.runBetweenTicks([&] { service_.ServiceStop(stopped); });
                if (stopped) {
                    terminated_ = true;
                } else {
                    // The stop was refused and the service lives on, so cycles must be allowed to
                    // run to their end again.
                    service_.interruptCycle(false);
                    report(before);
                }
                break;
            }
            case ControlRequest::Pause:
                // Only the control side pauses: the cycles go on.
                report(ServiceState::PausePending);
                report(ServiceState::Paused);
                break;
            case ControlRequest::Continue:
                report(ServiceState::ContinuePending);
                report(ServiceState::Running);
                break;
            case ControlRequest::Interrogate:
                report(state_);
                break;
            case ControlRequest::Shutdown:
                // The system is going down: no stop records; the cycle in progress ends before
                // the process does.
                report(ServiceState::StopPending);
                service_.interruptCycle(true);
                // Unlike a stop, this neither calls the stop handler nor waits for the cycle here;
                // setting terminated_ is what ends the request loop.
                terminated_ = true;
                break;
            case ControlRequest::Other:
                break;
        }
    } catch (...) {
        // Replaces the pending state announced above with the earlier one, so that the service
        // manager is not left waiting for a change that will not come. The error is recorded and
        // not rethrown, which keeps the request loop going.
        if (request != ControlRequest::Shutdown) report(before);
        events_.error(kServiceName, std::string("Service failed on ") + requestName(request) +
                                        ": " + messageOf(std::current_exception()));
    }
}

}  // namespace svcw
