#include "platform/windows/dialog/WindowsConfigDialog.h"

#include <windows.h>

#include <cstdio>
#include <memory>

#include "config/UConfig.h"
#include "platform/windows/dialog/Win32ConfigDialog.h"

namespace svcw::windows {

namespace {

void reportNoDesktop() {
    std::fputs(
        "Configuração: sem área de trabalho visível; as configurações lidas foram gravadas sem "
        "alteração.\n",
        stderr);
    std::fflush(stderr);
}

// The Win32 dialog where a user can see it; otherwise (or when no window can be made at all, as
// under Wine without a display) the values read, unchanged.
class WindowsConfigView final : public ConfigView {
  public:
    void ShowModal(TfrmConfig& form) override {
        if (!interactiveDesktop()) return reportNoDesktop();
        try {
            dialog_.ShowModal(form);
        } catch (const NoDesktopError&) {
            // The one documented line, whatever kept the window from being made.
            reportNoDesktop();
        }
    }
    void ShowMessage(const std::string& text) override { dialog_.ShowMessage(text); }

  private:
    Win32ConfigView dialog_;
};

}  // namespace

std::unique_ptr<ConfigView> makeWindowsConfigView() {
    return std::make_unique<WindowsConfigView>();
}

bool interactiveDesktop() {
    // Session 0 holds the services and, since Windows Vista, no user's desktop.
    DWORD session = 0;
    if (::ProcessIdToSessionId(::GetCurrentProcessId(), &session) && session == 0) return false;
    USEROBJECTFLAGS flags{};
    HWINSTA station = ::GetProcessWindowStation();
    if (station == nullptr ||
        !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

}  // namespace svcw::windows
