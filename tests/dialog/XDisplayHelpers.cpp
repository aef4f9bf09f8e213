/*
 * Starts a private Xvfb process, runs shell commands and posts close requests to windows. The
 * server's constructor puts its display in the DISPLAY variable of this process, where later
 * commands and sendCloseRequest find it. The server object therefore has to be alive while they
 * are used.
 */
#include "XDisplayHelpers.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace svcw::test {

XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe for Xvfb failed");
    // Xvfb gets the number of the pipe's write end. The pipe is made without close-on-exec so that
    // this descriptor survives into the new program.
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {"Xvfb",        "-displayfd", fd,    "-screen", "0",
                                     "1024x768x24", "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy stayed open, the read loop would not see the end of the pipe if Xvfb died
    // without reporting a display.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        throw std::runtime_error("starting Xvfb failed");
    }
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    ssize_t n = 0;
    while ((n = read(fds[0], &c, 1)) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the server, trying again when a signal interrupts the wait.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    unsetenv("DISPLAY");
}

CommandResult runCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    std::array<char, 256> buf{};
    std::size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int status = pclose(p);
    // Death by a signal counts as a failure, as does any exit status but 0.
    r.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

bool sendCloseRequest(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A nonzero
    // result does not prove delivery.
    const bool sent = XSendEvent(d, window, False, NoEventMask, &ev) != 0;
    XFlush(d);
    XCloseDisplay(d);
    return sent;
}

}  // namespace svcw::test
