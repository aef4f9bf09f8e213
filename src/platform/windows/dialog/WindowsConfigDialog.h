#pragma once

// The configuration dialog's view on Windows: the Win32 dialog on a desktop that someone can
// see; none in a session no one sees (an installer running /INSTALL /SILENT as a service or in
// session 0), where the dialog would wait for ever: one line on standard error says so and the
// values read are saved unchanged, as on a Linux machine without display or terminal.

namespace svcw::windows {

// Installs the view factory (once; later calls do nothing).
void installWindowsConfigDialog();

// Whether this process's window station is interactive and its session one a user can sit at.
bool InteractiveDesktop();

}  // namespace svcw::windows
