#pragma once

// The configuration dialog's view on Windows. Until the Win32 dialog is built, the install hook
// shows none: one line on standard error says so and the values read are saved unchanged, as on
// a Linux machine without display or terminal.

namespace svcw::windows {

// Installs the view factory (once; later calls do nothing).
void installWindowsConfigDialog();

}  // namespace svcw::windows
