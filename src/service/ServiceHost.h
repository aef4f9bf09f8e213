#pragma once

// The service thread: reports the start, runs the start handler, then takes control requests
// until a stop or a shutdown ends the service. Cycles run on the other (cycle) thread; a stop
// waits for the cycle in progress through the timer, so the stop handler never overlaps one.

#include <chrono>
#include <string>

#include "service/ServicePorts.h"
#include "service/USvcWSTavro.h"

namespace svcw {

inline constexpr std::chrono::milliseconds kWaitHint{5000};

class ServiceHost {
  public:
    ServiceHost(TSrvTavro& service, StatusReporter& status, EventLog& events,
                RequestSource& requests);

    // The whole life of the service thread: start, requests, end. Reports Stopped last and
    // returns; the caller then ends the cycle thread.
    void runServiceThread();

    // The request loop of the running service, until a request ends it.
    void ServiceExecute();
    // Executes the requests waiting (and, with wait, blocks for one when none is waiting).
    void ProcessRequests(bool wait);
    bool terminated() const { return terminated_; }
    ServiceState state() const { return state_; }

  private:
    void report(ServiceState state);
    void execute(ControlRequest request);

    TSrvTavro& service_;
    StatusReporter& status_;
    EventLog& events_;
    RequestSource& requests_;
    ServiceState state_ = ServiceState::Stopped;
    bool terminated_ = false;
};

}  // namespace svcw
