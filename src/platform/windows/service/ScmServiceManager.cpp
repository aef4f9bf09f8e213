/*
 * Registers the service with the service control manager and removes it again, for the install and
 * uninstall commands. One manager object holds the SCM connection and, after a creation, the
 * handle of the new service. The recovery settings and the description are written through that
 * handle, so a description has to be set before activateService closes it. Event sources are
 * registered and removed along with the service.
 */
#include <cwctype>

#include "platform/windows/service/EventSources.h"
#include "platform/windows/service/ScmRecovery.h"
#include "platform/windows/service/ScmService.h"
#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/WideText.h"
#include "service/USvcWSTavro.h"

namespace svcw::windows {

namespace {

// Reads the code once, so the number and the text in the exception describe the same failure. Call
// it directly after the failed API call, before anything else can replace the thread's last error.
[[noreturn]] void throwLastError() {
    const DWORD code = ::GetLastError();
    throw ESystemError(static_cast<int>(code), systemMessage(code));
}

// Ignores case byte by byte, so "DESCRIPTION" matches "Description". The cast keeps a byte such as
// 0xE9 at 233; a negative char would be no valid argument for towlower.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<unsigned char>(a[i])) !=
            std::towlower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// The quotes keep a path with spaces in one piece: unquoted, the SCM could take C:\Program
// Files\x.exe for a program C:\Program.
ScmServiceManager::ScmServiceManager(std::wstring executablePath, ServiceConfigFactory configPort)
    : configPort_(std::move(configPort)),
      executablePath_(std::move(executablePath)),
      imagePath_(L"\"" + executablePath_ + L"\""),
      eventSources_{kServiceName, executableFileName()},
      manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    if (!manager_) throwLastError();
}

void ScmServiceManager::createService() {
    const std::wstring name = toWide(kServiceName);
    const std::wstring displayName = toWide(kServiceDisplayName);
    // No load-order group, no tag, no dependencies, no account (LocalSystem), no password.
    service_.reset(::CreateServiceW(manager_.get(), name.c_str(), displayName.c_str(),
                                    SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, imagePath_.c_str(),
                                    L"", nullptr, L"\0", nullptr, L""));
    if (!service_) throwLastError();
    try {
        configureRecoveryAndToken(*configPort_(service_.get()));
        registerEventSources(eventSources_, executablePath_);
    } catch (...) {
        // Half an installation is none: the registration goes again, the error stays.
        ::DeleteService(service_.get());
        // The SCM drops a service marked for deletion only once its last handle is closed, so this
        // one can't stay open.
        service_.reset();
        try {
            removeEventSources(eventSources_);
        } catch (...) {
        }
        throw;
    }
}

// Uses the handle createService left, if there is one, and otherwise opens the service by name.
// The event sources go last, so a refused deletion leaves them to the service that still exists.
void ScmServiceManager::deleteService() {
    if (!service_) {
        service_.reset(
            ::OpenServiceW(manager_.get(), toWide(kServiceName).c_str(), SERVICE_ALL_ACCESS));
        if (!service_) {
            const DWORD code = ::GetLastError();
            // A service removed by other means leaves its event sources behind: they go too,
            // and the command still fails with 1060.
            if (code == ERROR_SERVICE_DOES_NOT_EXIST) removeEventSources(eventSources_);
            throw ESystemError(static_cast<int>(code), systemMessage(code));
        }
    }
    // The local closes the handle on return and on a throw alike, which lets the deletion
    // complete.
    const UniqueScHandle service = std::move(service_);
    if (!::DeleteService(service.get())) throwLastError();
    removeEventSources(eventSources_);
}

std::string ScmServiceManager::activateService() {
    service_.reset();
    return {};
}

void ScmServiceManager::setDescription(const std::string& text) {
    std::wstring wide = toWide(text);
    SERVICE_DESCRIPTIONW description{wide.data()};
    if (!service_) throwLastError();
    const DWORD error =
        configPort_(service_.get())->changeConfig2(SERVICE_CONFIG_DESCRIPTION, &description);
    if (error != 0) throw ESystemError(static_cast<int>(error), systemMessage(error));
}

void ServiceKeyStorage::WriteString(const std::string& name, const std::string& value) {
    if (sameName(name, "Description")) {
        manager_.setDescription(value);
    } else {
        key_.WriteString(name, value);
    }
}

}  // namespace svcw::windows

namespace svcw::windows {

int runScmCommand(bool install, bool silent, ConfigStorage& serviceKey,
                  const std::function<void(ConfigStorage& serviceKey)>& afterInstall) {
    // The command the SCM runs: this executable's full path in double quotes, no arguments.
    ScmServiceManager manager(executablePath());
    CommandOutcome outcome;
    if (install) {
        // afterInstall writes through this wrapper, so a description it stores reaches the SCM and
        // other values go to serviceKey.
        ServiceKeyStorage key(serviceKey, manager);
        outcome = installService(
            manager, [&] { afterInstall(key); }, silent);
    } else {
        outcome = uninstallService(manager, silent);
    }
    showCommandOutcome(outcome);
    return outcome.exitStatus;
}

}  // namespace svcw::windows
