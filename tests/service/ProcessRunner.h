#pragma once

// Runs the SvcWSTavro executable as a child process with a controlled environment, its output
// captured in files.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svcw::test {

class ChildProcess {
  public:
    // env: variables to set (an empty value removes the variable). NOTIFY_SOCKET and
    // JOURNAL_STREAM are always removed unless given here.
    ChildProcess(const std::vector<std::string>& argv, std::map<std::string, std::string> env,
                 const std::string& outFile, const std::string& errFile);
    ~ChildProcess();  // kills a child that is still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int sig) const;
    // The exit status once the child has ended, or nothing after the time limit.
    std::optional<int> wait(std::chrono::seconds limit = std::chrono::seconds(60));

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs to the end (stdin from /dev/null) and returns status and output.
RunResult runToEnd(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, const std::string& scratchDir);

}  // namespace svcw::test
