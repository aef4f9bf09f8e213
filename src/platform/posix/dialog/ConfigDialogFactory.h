#pragma once

// Chooses how the configuration dialog is shown on this machine, in this order: an FLTK window
// when $DISPLAY names a display that opens, a terminal form when standard input is a terminal,
// and otherwise no dialog (one line on standard error says so, and the values read are saved
// unchanged).

#include <memory>

#include "config/UConfig.h"

namespace svcw::posix {

// The process entry hands it to the install hook as its ConfigViewFactory.
std::unique_ptr<ConfigView> makePosixConfigView();

}  // namespace svcw::posix
