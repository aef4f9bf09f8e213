#include "platform/posix/dialog/ConfigDialogFactory.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/dialog/FltkConfigWindow.h"
#include "platform/posix/dialog/TerminalConfigForm.h"

namespace svcw::posix {

namespace {

// FLTK ends the process when it cannot open its display, so the display is tried first.
bool hasVisibleDisplay() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XCloseDisplay(d);
    return true;
}

}  // namespace

std::unique_ptr<ConfigView> makePosixConfigView() {
    if (hasVisibleDisplay()) return std::make_unique<FltkConfigView>();
    if (isatty(STDIN_FILENO) == 1)
        return std::make_unique<TerminalConfigView>(
            STDIN_FILENO, isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO : STDERR_FILENO);
    return std::make_unique<NoConfigView>(STDERR_FILENO);
}

}  // namespace svcw::posix
