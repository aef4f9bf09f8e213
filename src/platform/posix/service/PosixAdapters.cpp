/*
 * Connects the program entry to Linux by handing out ports or building the POSIX objects behind
 * them. The constructor settles the configuration folder once, and the registry ports, the unit
 * registration and the settings description all use that value. Install and uninstall build a
 * short-lived systemd manager over the caller's registry key, pass it to the shared install code,
 * then print the outcome and return its exit status. Requests come from signals in both the
 * foreground and the service run.
 */
#include "platform/posix/service/PosixAdapters.h"

#include <cstdio>

#include "platform/posix/db/SociDatabase.h"
#include "platform/posix/dialog/ConfigDialogFactory.h"
#include "platform/posix/http/PosixEndpointProbe.h"
#include "platform/posix/registry/PosixRegistry.h"
#include "service/ServiceRun.h"

namespace svcw::posix {

namespace {

void print(const CommandOutcome& outcome) {
    std::fputs(outcome.out.c_str(), stdout);
    std::fputs(outcome.err.c_str(), stderr);
}

// systemd starts the service thread at once; its requests are signals.
class SystemdLink final : public ServiceManagerLink {
  public:
    SystemdLink() : requests_(true) {}
    StatusReporter& status() override { return status_; }
    RequestSource& requests() override { return requests_; }
    ServiceThreadLauncher& launcher() override { return launcher_; }

  private:
    SdNotifyStatusReporter status_;
    SignalRequestSource requests_;
    ImmediateServiceThread launcher_;
};

}  // namespace

PosixAdapters::PosixAdapters() {
    database_ = makeSociDatabase();
    configDir_ = configDir();
    // Takes the folder set on the line above, so the two assignments must keep this order.
    registry_ = makePosixRegistryPorts(configDir_);
}

std::string programName() {
    std::string name = executableFileName();
    // The name is empty when the /proc link to the executable cannot be read.
    return name.empty() ? "SvcWSTavro" : name;
}

std::string PosixAdapters::executableName() {
    return programName();
}

int PosixAdapters::install(bool silent, TRegStorage& MRegDesc, TRegStorage& /*MRegistro*/,
                           const std::function<void(ConfigStorage& serviceKey)>& showSettings) {
    SystemdServiceManager manager(unitDir(), MRegDesc, executablePath(), configDir_.string());
    const CommandOutcome outcome = installService(
        manager,
        [&] {
            // The settings go under the same key that the manager writes its registration record
            // to.
            ConfigStorageRef<TRegStorage> serviceKey(MRegDesc);
            showSettings(serviceKey);
        },
        silent);
    print(outcome);
    return outcome.exitStatus;
}

int PosixAdapters::uninstall(bool silent, TRegStorage& MRegDesc) {
    SystemdServiceManager manager(unitDir(), MRegDesc, executablePath(), configDir_.string());
    const CommandOutcome outcome = uninstallService(manager, silent);
    print(outcome);
    return outcome.exitStatus;
}

ConfigViewFactory PosixAdapters::configViews() {
    return &makePosixConfigView;
}

std::string PosixAdapters::settingsSource(const TRegStorage& /*MRegistro*/) {
    const std::filesystem::path file = configDir_ / "registry.reg";
    std::error_code ec;
    // With the error code overload, a file that cannot be examined counts as missing instead of
    // throwing.
    return file.string() + (std::filesystem::exists(file, ec) ? "" : " (no such file: defaults)");
}

std::unique_ptr<EndpointProbe> PosixAdapters::endpointProbe() {
    return std::make_unique<PosixEndpointProbe>();
}

std::unique_ptr<RequestSource> PosixAdapters::consoleRequests() {
    // With false, SIGTERM is a plain stop and systemctl is never asked about a shutdown.
    return std::make_unique<SignalRequestSource>(false);
}

std::unique_ptr<ServiceManagerLink> PosixAdapters::serviceManagerLink() {
    if (!startedBySystemd()) {
        // Not started by the service manager: say so where an administrator looks.
        events_.error(executableFileName(),
                      systemErrorMessage(kErrorFailedServiceControllerConnect));
        // Null tells the caller that there is no service manager to work with, so it must be
        // tested before use.
        return nullptr;
    }
    return std::make_unique<SystemdLink>();
}

}  // namespace svcw::posix
