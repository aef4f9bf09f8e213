#pragma once

// The configuration dialog as a Win32 dialog: frmConfig's fixed layout (pixels at 96 dpi, the
// dialog font Tahoma 8), run modally with the dialog manager's keyboard handling.

#include <windows.h>

#include <stdexcept>
#include <string>

#include "config/UConfig.h"

namespace svcw::windows {

// Control ids of the dialog's children, for the dialog procedure and for tools that inspect the
// dialog from outside. Neither button uses IDOK or IDCANCEL: those are what the dialog manager
// sends for Enter and Esc, which must not close the dialog.
enum ConfigDialogId : int {
    kIdGroupBox1 = 100,
    kIdLabel1,
    kIdLabel2,
    kIdLabel3,
    kIdLabel4,
    kIdLabel5,
    kIdEdtDatabase,
    kIdEdtUsuario,
    kIdEdtSenha,
    kIdCbxBanco,
    kIdEdtDirLog,
    kIdCkbLogAtivo,
    kIdBtnOk,
    kIdBtnTestar,
};

// The dialog could not be made at all: this process has no desktop that can show a window.
class NoDesktopError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs frmConfig as a modal dialog with no owner. "Ok" and the close box (or Alt+F4) close it;
// Enter and Esc do not. The test button's messages are modal message boxes owned by the dialog.
class Win32ConfigView final : public ConfigView {
  public:
    // Throws NoDesktopError when the dialog cannot be created, std::runtime_error with the
    // system's text when it fails later.
    void ShowModal(TfrmConfig& form) override;
    void ShowMessage(const std::string& text) override;

  private:
    HWND dialog_ = nullptr;  // while ShowModal runs: the owner of the message boxes
};

}  // namespace svcw::windows
