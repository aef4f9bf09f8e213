/*
 * Starts a program as a child process with an adjusted environment and its output sent to files,
 * waits for it up to a time limit, and collects what it printed. ChildProcess spawns in its
 * constructor; its destructor kills and reaps a child that wait() has not reaped. The function at
 * the end joins these steps and reads the files back once the child is gone.
 */
#include "ProcessRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "TestSupport.h"

extern char** environ;

namespace svcw::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           std::map<std::string, std::string> env, const std::string& outFile,
                           const std::string& errFile) {
    // An empty value means that the variable is left out of the child's environment. These two are
    // left out unless the caller sets them, so a child does not take over the test runner's own
    // systemd notification socket or journal stream.
    env.try_emplace("NOTIFY_SOCKET", "");
    env.try_emplace("JOURNAL_STREAM", "");
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string var = *e;
        std::string name = var.substr(0, var.find('='));
        if (env.count(name) == 0) vars.push_back(var);
    }
    for (const auto& [name, value] : env) {
        if (!value.empty()) vars.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of vars, as argp does into args, so neither vector may
    // change before the spawn.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The child starts with no signal blocked, whatever the test runner's threads do.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does not search PATH, so the first argument must be a path. It returns its error
    // code instead of setting errno.
    int rc = posix_spawn(&pid_, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
    // Once reaped, the pid may belong to another process and must not be signalled.
    if (!reaped_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void ChildProcess::signal(int sig) const {
    ::kill(pid_, sig);
}

// Polls every 20 ms. When the limit passes it returns nothing and leaves the child running, so a
// caller may wait again.
std::optional<int> ChildProcess::wait(std::chrono::seconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137.
            return 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

RunResult runToEnd(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::string& scratchDir) {
    const std::string out = scratchDir + "/run.out";
    const std::string err = scratchDir + "/run.err";
    RunResult result;
    {
        // The block ends the child before the files are read, even after a timeout, which gives
        // status -1.
        ChildProcess child(argv, env, out, err);
        result.status = child.wait().value_or(-1);
    }
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

}  // namespace svcw::test
