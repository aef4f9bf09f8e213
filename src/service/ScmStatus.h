#pragma once

// The service control manager's view of the service, in its own numbers: the status record that
// goes with every state change, and the control codes it sends. Kept apart from the Win32 calls
// so that the sequence of records can be checked anywhere.

#include <chrono>
#include <cstdint>
#include <optional>

#include "service/ServicePorts.h"

namespace svcw {

// SERVICE_WIN32_OWN_PROCESS: the service runs in a process of its own.
inline constexpr std::uint32_t kScmOwnProcess = 0x10;
// ERROR_SERVICE_SPECIFIC_ERROR: the exit code is in the service-specific field.
inline constexpr std::uint32_t kScmServiceSpecificError = 1066;
// Stop, pause and continue, and shutdown (SERVICE_ACCEPT_STOP | _PAUSE_CONTINUE | _SHUTDOWN).
inline constexpr std::uint32_t kScmControlsAccepted = 0x1 | 0x2 | 0x4;

// The fields of the status record, in the order of the SCM's structure.
struct ScmStatusRecord {
    std::uint32_t serviceType = kScmOwnProcess;
    std::uint32_t currentState = 0;
    std::uint32_t controlsAccepted = 0;
    std::uint32_t win32ExitCode = 0;
    std::uint32_t serviceSpecificExitCode = 0;
    std::uint32_t checkPoint = 0;
    std::uint32_t waitHint = 0;
};

// Builds one record per report. No control is accepted while the start is pending; the
// checkpoint is 0 whenever the state changes and advances while the same pending state is
// reported again, so the SCM sees progress and does not time the service out.
class ScmStatusSequence {
  public:
    ScmStatusRecord next(ServiceState state, std::chrono::milliseconds waitHint);
    // Stopped after a failure of the service's own: ERROR_SERVICE_SPECIFIC_ERROR with the
    // failure's number, a non-zero exit code that makes the recovery actions fire.
    ScmStatusRecord nextFailedStop(ServiceFailure failure, std::chrono::milliseconds waitHint);

  private:
    std::optional<ServiceState> last_;
    std::uint32_t checkPoint_ = 0;
};

// The request for a control code of the SCM; user-defined and unknown codes are Other.
ControlRequest controlRequestFromScmCode(std::uint32_t code);

}  // namespace svcw
