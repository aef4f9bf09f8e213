#pragma once

// The install and uninstall commands: register the service with the service manager, run the
// install hook right after (undoing the registration when it fails), or remove the registration,
// and say how it went.

#include <functional>
#include <stdexcept>
#include <string>

namespace svcw {

// Codes of the service manager's errors, with the classic numbers administrators look up.
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorServiceDoesNotExist = 1060;
inline constexpr int kErrorFailedServiceControllerConnect = 1063;
inline constexpr int kErrorServiceExists = 1073;

// The system's message text for one of the codes above (and a few file-system ones).
std::string systemErrorMessage(int code);

// An operating-system failure: what() is "System Error.  Code: <code>." and, on the next line,
// the system's text for it.
class ESystemError : public std::runtime_error {
  public:
    ESystemError(int code, const std::string& systemText);
    explicit ESystemError(int code);
    int code() const { return code_; }

  private:
    int code_;
};

// The service manager as the install and uninstall commands see it.
class ServiceManager {
  public:
    virtual ~ServiceManager() = default;
    // Registers the service; ESystemError(1073) when it is registered already.
    virtual void createService() = 0;
    // Removes the registration; ESystemError(1060) when there is none.
    virtual void deleteService() = 0;
    // Makes a completed installation known to the running service manager (start at boot).
    // Problems are reported on the returned text (empty: none) and do not fail the install.
    virtual std::string activateService() = 0;
};

// What a command prints and the exit status of the process.
struct CommandOutcome {
    int exitStatus = 0;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// Registers, runs afterInstall and reports. A hook that throws undoes the registration.
CommandOutcome installService(ServiceManager& manager, const std::function<void()>& afterInstall,
                              bool silent);
CommandOutcome uninstallService(ServiceManager& manager, bool silent);

}  // namespace svcw
