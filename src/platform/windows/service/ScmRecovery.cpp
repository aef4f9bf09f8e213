#include "platform/windows/service/ScmRecovery.h"

#include "platform/windows/system/WideText.h"
#include "service/ServiceInstall.h"

namespace svcw::windows {

namespace {

void apply(ServiceConfigPort& port, DWORD level, void* info) {
    const DWORD error = port.changeConfig2(level, info);
    if (error == 0 || error == ERROR_INVALID_LEVEL) return;
    throw ESystemError(static_cast<int>(error), systemMessage(error));
}

}  // namespace

std::unique_ptr<ServiceConfigPort> scmServiceConfig(SC_HANDLE service) {
    return std::make_unique<ScmServiceConfig>(service);
}

std::vector<std::wstring> requiredPrivileges() {
    return {SE_CHANGE_NOTIFY_NAME};
}

void configureRecoveryAndToken(ServiceConfigPort& port) {
    // The service manager repeats the last action for every later failure: a fourth one that
    // does nothing ends the restarts after the third.
    SC_ACTION steps[kRestarts + 1];
    for (int i = 0; i < kRestarts; ++i) steps[i] = {SC_ACTION_RESTART, kRestartDelayMs};
    steps[kRestarts] = {SC_ACTION_NONE, 0};
    SERVICE_FAILURE_ACTIONSW actions{};
    actions.dwResetPeriod = kFailureResetSeconds;
    actions.lpRebootMsg = nullptr;  // unchanged (none on a new service)
    actions.lpCommand = nullptr;
    actions.cActions = kRestarts + 1;
    actions.lpsaActions = steps;
    apply(port, SERVICE_CONFIG_FAILURE_ACTIONS, &actions);

    // A stop reported with a non-zero exit code (the service's own failures, its watchdog)
    // counts as a failure too.
    SERVICE_FAILURE_ACTIONS_FLAG flag{TRUE};
    apply(port, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);

    SERVICE_SID_INFO sid{SERVICE_SID_TYPE_UNRESTRICTED};
    apply(port, SERVICE_CONFIG_SERVICE_SID_INFO, &sid);

    // A multi-string: each name with its terminating zero, then one more.
    std::wstring list;
    for (const std::wstring& name : requiredPrivileges()) list += name + L'\0';
    list += L'\0';
    SERVICE_REQUIRED_PRIVILEGES_INFOW privileges{list.data()};
    apply(port, SERVICE_CONFIG_REQUIRED_PRIVILEGES_INFO, &privileges);
}

}  // namespace svcw::windows
