#pragma once

// What /INSTALL asks the service control manager for beyond the registration: the recovery
// actions (restart after 30 s, as the Linux unit's RestartSec, for the first three failures;
// the count forgotten after a day; also for a stop with a non-zero exit code, not only after a
// crash), an unrestricted service SID, and the privileges the service keeps. Everything goes
// through ChangeServiceConfig2W, behind a port so that the tests see what is asked for.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace svcw::windows {

// ChangeServiceConfig2W on one service: returns 0 or the system error code.
class ServiceConfigPort {
  public:
    virtual ~ServiceConfigPort() = default;
    virtual DWORD changeConfig2(DWORD infoLevel, void* info) = 0;
};

inline constexpr DWORD kRestartDelayMs = 30000;
inline constexpr int kRestarts = 3;
inline constexpr DWORD kFailureResetSeconds = 24 * 60 * 60;

// The privileges the service keeps: SeChangeNotifyPrivilege alone (traversing folders it has
// no right to list, on the way to its log folder and its drivers; Windows keeps it anyway).
// Reading its key, DPAPI, the network, its log and the event log need none.
std::vector<std::wstring> requiredPrivileges();

// Sets the four configurations in the order above. A level the service manager does not know
// (ERROR_INVALID_LEVEL: Wine; every Windows since Vista knows them) is left unset; any other
// refusal throws ESystemError with the system's text.
void configureRecoveryAndToken(ServiceConfigPort& port);

// The port over a service handle opened with SERVICE_ALL_ACCESS (the restart action needs
// SERVICE_START).
class ScmServiceConfig final : public ServiceConfigPort {
  public:
    explicit ScmServiceConfig(SC_HANDLE service) : service_(service) {}
    DWORD changeConfig2(DWORD infoLevel, void* info) override {
        return ::ChangeServiceConfig2W(service_, infoLevel, info) ? 0 : ::GetLastError();
    }

  private:
    SC_HANDLE service_;
};

// Makes the port through which the configuration of a service just created is set: the
// service manager's own (scmServiceConfig), or one that also records what is asked for.
using ServiceConfigFactory = std::function<std::unique_ptr<ServiceConfigPort>(SC_HANDLE service)>;
std::unique_ptr<ServiceConfigPort> scmServiceConfig(SC_HANDLE service);

}  // namespace svcw::windows
