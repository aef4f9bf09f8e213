/*
 * Runs helper programs and finds the running executable's own path. A command is spawned without a
 * shell, its standard output is read through a pipe to the end, and only then is the child waited
 * for. Failures do not throw: a command reports them through its status, the path functions
 * through an empty string.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/posix/service/PosixService.h"
#include "platform/posix/system/UniqueFd.h"

extern char** environ;

namespace svcw::posix {

namespace {

class SpawnActions {
  public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

std::string runCommand(const std::vector<std::string>& argv, int& status) {
    // Only a normal exit replaces this, so -1 also stands for an empty argv, a failed pipe or
    // spawn, and a child killed by a signal.
    status = -1;
    if (argv.empty()) return {};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    UniqueFd readEnd(fds[0]), writeEnd(fds[1]);

    SpawnActions actions;
    // Both pipe ends are close-on-exec, but the copy made by dup2 is not, so the child keeps the
    // pipe only as its standard output.
    posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The child starts with no signal blocked, whatever this thread has blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], actions.get(), &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return {};
    // The parent's copy must be closed before reading, or the read would never see end of file.
    writeEnd.reset();

    std::string output;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n > 0) {
            output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    // Reaped only after the output is drained: a child blocked on a full pipe would never exit.
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
    return output;
}

std::string executablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

std::string executableFileName() {
    return std::filesystem::path(executablePath()).filename().string();
}

}  // namespace svcw::posix
