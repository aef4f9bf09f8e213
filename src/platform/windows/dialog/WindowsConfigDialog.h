#pragma once

// The configuration dialog's view on Windows: the Win32 dialog on a desktop that someone can
// see; none in a session no one sees (an installer running /INSTALL /SILENT as a service or in
// session 0), where the dialog would wait for ever: one line on standard error says so and the
// values read are saved unchanged, as on a Linux machine without display or terminal.

#include <memory>

#include "config/UConfig.h"

namespace svcw::windows {

// The process entry hands it to the install hook as its ConfigViewFactory.
std::unique_ptr<ConfigView> makeWindowsConfigView();

// Whether this process's window station is interactive and its session one a user can sit at.
bool interactiveDesktop();

}  // namespace svcw::windows
