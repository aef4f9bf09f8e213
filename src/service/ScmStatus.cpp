/*
 * Numbers the status records meant for the service control manager and translates its control
 * codes into requests. ScmStatusSequence remembers the last state and checkpoint, so one instance
 * has to see the reports in their order; nextFailedStop builds on next and so moves that memory
 * too.
 */
#include "service/ScmStatus.h"

namespace svcw {

namespace {

bool pending(ServiceState state) {
    switch (state) {
        case ServiceState::StartPending:
        case ServiceState::StopPending:
        case ServiceState::ContinuePending:
        case ServiceState::PausePending:
            return true;
        default:
            return false;
    }
}

}  // namespace

ScmStatusRecord ScmStatusSequence::next(ServiceState state, std::chrono::milliseconds waitHint) {
    // Example: StartPending three times and then Running gives checkpoints 0, 1, 2, 0. Running
    // twice in a row gives 0 both times, since only a pending state counts up.
    if (last_ == state && pending(state)) {
        ++checkPoint_;
    } else {
        checkPoint_ = 0;
    }
    last_ = state;

    ScmStatusRecord record;
    record.currentState = static_cast<std::uint32_t>(state);
    // StartPending alone announces no controls; StopPending and Stopped still carry the full mask,
    // 0x7.
    record.controlsAccepted = state == ServiceState::StartPending ? 0 : kScmControlsAccepted;
    record.checkPoint = checkPoint_;
    record.waitHint = static_cast<std::uint32_t>(waitHint.count());
    return record;
}

ScmStatusRecord ScmStatusSequence::nextFailedStop(ServiceFailure failure,
                                                  std::chrono::milliseconds waitHint) {
    ScmStatusRecord record = next(ServiceState::Stopped, waitHint);
    // next left both exit codes at 0. The value 1066 here points the SCM to the second field,
    // which is 1 for ServiceFailure::Start.
    record.win32ExitCode = kScmServiceSpecificError;
    record.serviceSpecificExitCode = static_cast<std::uint32_t>(failure);
    return record;
}

ControlRequest controlRequestFromScmCode(std::uint32_t code) {
    switch (code) {
        case 1:  // SERVICE_CONTROL_STOP
            return ControlRequest::Stop;
        case 2:  // SERVICE_CONTROL_PAUSE
            return ControlRequest::Pause;
        case 3:  // SERVICE_CONTROL_CONTINUE
            return ControlRequest::Continue;
        case 4:  // SERVICE_CONTROL_INTERROGATE
            return ControlRequest::Interrogate;
        case 5:  // SERVICE_CONTROL_SHUTDOWN
            return ControlRequest::Shutdown;
        default:
            return ControlRequest::Other;
    }
}

}  // namespace svcw
