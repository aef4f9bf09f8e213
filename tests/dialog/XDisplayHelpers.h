#pragma once

// A private X server for the window tests, and the few things a person does to a window that
// xdotool cannot do here (there is no window manager to ask for a close).

#include <sys/types.h>
#include <string>

namespace svcw::test {

// Starts Xvfb on a free display number and points $DISPLAY at it; stops it on destruction.
class XvfbServer {
  public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a shell command; its standard output, and whether it exited with status 0.
struct CommandResult {
    bool ok = false;
    std::string out;
};
CommandResult runCommand(const std::string& command);

// What the window manager sends when the user clicks a window's close box (WM_DELETE_WINDOW).
bool sendCloseRequest(unsigned long window);

}  // namespace svcw::test
