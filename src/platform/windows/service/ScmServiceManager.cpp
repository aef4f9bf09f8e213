#include <cwctype>

#include "platform/windows/service/ScmService.h"
#include "platform/windows/system/WideText.h"
#include "service/USvcWSTavro.h"

namespace svcw::windows {

namespace {

[[noreturn]] void throwLastError() {
    const DWORD code = ::GetLastError();
    throw ESystemError(static_cast<int>(code), systemMessage(code));
}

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

ScmServiceManager::ScmServiceManager(std::wstring imagePath)
    : imagePath_(std::move(imagePath)),
      manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    if (!manager_) throwLastError();
}

void ScmServiceManager::CreateService() {
    const std::wstring name = toWide(kServiceName);
    const std::wstring displayName = toWide(kServiceDisplayName);
    // No load-order group, no tag, no dependencies, no account (LocalSystem), no password.
    service_.reset(::CreateServiceW(manager_.get(), name.c_str(), displayName.c_str(),
                                    SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, imagePath_.c_str(),
                                    L"", nullptr, L"\0", nullptr, L""));
    if (!service_) throwLastError();
}

void ScmServiceManager::DeleteService() {
    if (!service_) {
        service_.reset(
            ::OpenServiceW(manager_.get(), toWide(kServiceName).c_str(), SERVICE_ALL_ACCESS));
        if (!service_) throwLastError();
    }
    const UniqueScHandle service = std::move(service_);
    if (!::DeleteService(service.get())) throwLastError();
}

std::string ScmServiceManager::ActivateService() {
    service_.reset();
    return {};
}

void ScmServiceManager::SetDescription(const std::string& text) {
    std::wstring wide = toWide(text);
    SERVICE_DESCRIPTIONW description{wide.data()};
    if (!service_ ||
        !::ChangeServiceConfig2W(service_.get(), SERVICE_CONFIG_DESCRIPTION, &description)) {
        throwLastError();
    }
}

void ServiceKeyStorage::WriteString(const std::string& nome, const std::string& valor) {
    if (sameName(nome, "Description")) {
        manager_.SetDescription(valor);
    } else {
        key_.WriteString(nome, valor);
    }
}

}  // namespace svcw::windows

namespace svcw::windows {

int RunScmCommand(bool install, bool silent, ConfigStorage& serviceKey,
                  const std::function<void(ConfigStorage& serviceKey)>& afterInstall) {
    // The command the SCM runs: this executable's full path in double quotes, no arguments.
    ScmServiceManager manager(L"\"" + ExecutablePath() + L"\"");
    CommandOutcome outcome;
    if (install) {
        ServiceKeyStorage key(serviceKey, manager);
        outcome = InstallService(
            manager, [&] { afterInstall(key); }, silent);
    } else {
        outcome = UninstallService(manager, silent);
    }
    ShowCommandOutcome(outcome);
    return outcome.exitStatus;
}

}  // namespace svcw::windows
