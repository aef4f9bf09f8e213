/*
 * Carries out the install and uninstall commands against a ServiceManager and describes the result
 * in a CommandOutcome instead of printing it. Standard exceptions from registering, from the hook
 * or from removing the registration become exit status 1 with a text in err. The silent flag drops
 * only the success line; errors and warnings are still returned.
 */
#include "service/ServiceInstall.h"

#include "service/USvcWSTavro.h"

namespace svcw {

std::string systemErrorMessage(int code) {
    switch (code) {
        case 2:
            return "The system cannot find the file specified.";
        case 3:
            return "The system cannot find the path specified.";
        case kErrorAccessDenied:
            return "Access is denied.";
        case kErrorServiceDoesNotExist:
            return "The specified service does not exist as an installed service.";
        case kErrorFailedServiceControllerConnect:
            return "The service process could not connect to the service controller.";
        case kErrorServiceExists:
            return "The specified service already exists.";
        default:
            // Keeps the number visible for codes without a text: 1234 gives "Unknown error 1234."
            return "Unknown error " + std::to_string(code) + ".";
    }
}

ESystemError::ESystemError(int code, const std::string& systemText)
    : std::runtime_error("System Error.  Code: " + std::to_string(code) + ".\n" + systemText),
      code_(code) {}

ESystemError::ESystemError(int code) : ESystemError(code, systemErrorMessage(code)) {}

namespace {

std::string failure(const char* verb, const std::string& error) {
    return std::string("Service \"") + kServiceDisplayName + "\" failed to " + verb +
           " with error: \"" + error + "\"\n";
}

}  // namespace

CommandOutcome installService(ServiceManager& manager, const std::function<void()>& afterInstall,
                              bool silent) {
    CommandOutcome outcome;
    try {
        // Kept outside the inner try: when registering fails, for instance because the service
        // exists already, deleteService is not called and the existing registration stays.
        manager.createService();
        try {
            if (afterInstall) afterInstall();
        } catch (...) {
            try {
                manager.deleteService();
            } catch (...) {
                // Undoing is best effort; the hook's error is what the user must see.
            }
            // Hands the hook's error to the outer handler, which reports it as a failed install.
            throw;
        }
    } catch (const std::exception& e) {
        outcome.exitStatus = 1;
        outcome.err = failure("install", e.what());
        return outcome;
    }
    // Reached only when both the registration and the hook succeeded. A warning goes to err while
    // exitStatus stays 0, so one run can return a warning and the success line together.
    std::string warning = manager.activateService();
    if (!warning.empty()) outcome.err = warning + "\n";
    if (!silent) outcome.out = "Service installed successfully\n";
    return outcome;
}

CommandOutcome uninstallService(ServiceManager& manager, bool silent) {
    CommandOutcome outcome;
    try {
        manager.deleteService();
    } catch (const std::exception& e) {
        outcome.exitStatus = 1;
        outcome.err = failure("uninstall", e.what());
        return outcome;
    }
    if (!silent) outcome.out = "Service uninstalled successfully\n";
    return outcome;
}

}  // namespace svcw
