// What the service's health costs per cycle: the judgement and the status line, the status line
// sent to a notify socket as systemd would receive it, and the metrics file written whole into
// a folder; against the floor of writing and renaming the same bytes by hand.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/posix/service/PosixService.h"
#include "platform/posix/system/PosixFolderWriter.h"
#include "service/HealthReporting.h"
#include "service/HealthTexts.h"

namespace {

using namespace svcw;
namespace fs = std::filesystem;

class Folder {
  public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "svcw-health-bench.XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

class NoStatus final : public StatusReporter {
  public:
    void report(ServiceState, std::chrono::milliseconds) override {}
};
class NoEvents final : public EventLog {
  public:
    void write(EventKind, const std::string&, const std::string&) override {}
};
class NoLog final : public ServiceDataModule {
  public:
    void closeConnection() override {}
    bool ConectaBanco(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) override {
        return true;
    }
    void ConsultaRecall() override {}
    void interruptCycle(bool) override {}
    void GravaMensagemLog(const std::string&) override {}
};

// A busy service's cycle: answers, some waiting, one without a chassis.
CycleReport typicalCycle() {
    CycleReport r;
    r.answered = 3;
    r.tableSeen = true;
    r.pending = 40;
    r.waitingRetry = 2;
    r.withoutChassis = 1;
    r.databaseReached = true;
    return r;
}

void runCycles(benchmark::State& state, StatusReporter& status, const std::string& metricsDir) {
    SteadyMonotonicClock steady;
    SystemWallClock wall;
    NoEvents events;
    NoLog log;
    posix::PosixFolderWriter files;
    HealthReporting health({std::chrono::seconds(900), metricsDir}, steady, wall, status, events,
                           "SrvTavro", log, files);
    const CycleReport report = typicalCycle();
    for (auto _ : state) health.cycleEnded(report);
}

// The judgement and the status line, nowhere to send it, no metrics folder.
void BM_HealthJudgeAndStatusLine(benchmark::State& state) {
    NoStatus status;
    runCycles(state, status, "");
}
BENCHMARK(BM_HealthJudgeAndStatusLine);

// The same with the status line sent through sd_notify to a datagram socket this process reads
// back (as systemd's manager would), one notification a cycle.
void BM_HealthStatusNotify(benchmark::State& state) {
    Folder dir;
    const std::string socketPath = dir.path() + "/notify";
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
    posix::SdNotifyStatusReporter status;
    status.report(ServiceState::Running, std::chrono::milliseconds(0));
    char buf[4096];
    ::recv(fd, buf, sizeof buf, 0);
    SteadyMonotonicClock steady;
    SystemWallClock wall;
    NoEvents events;
    NoLog log;
    posix::PosixFolderWriter files;
    HealthReporting health({std::chrono::seconds(900), ""}, steady, wall, status, events,
                           "SrvTavro", log, files);
    const CycleReport report = typicalCycle();
    for (auto _ : state) {
        health.cycleEnded(report);
        ::recv(fd, buf, sizeof buf, 0);
    }
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd);
}
BENCHMARK(BM_HealthStatusNotify);

// Everything a cycle costs with a metrics folder: judgement, status line, the file written whole.
void BM_HealthWithMetricsFile(benchmark::State& state) {
    Folder dir;
    NoStatus status;
    runCycles(state, status, dir.path());
}
BENCHMARK(BM_HealthWithMetricsFile);

// The floor of the metrics file: the same bytes to a fixed temporary name, closed, renamed.
void BM_BareWriteRename(benchmark::State& state) {
    Folder dir;
    HealthFigures figures;
    const std::string text = metricsText(figures);
    const std::string temp = dir.path() + "/.tmp";
    const std::string target = dir.path() + "/svcwstavro.prom";
    for (auto _ : state) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
        ::close(fd);
        ::rename(temp.c_str(), target.c_str());
    }
}
BENCHMARK(BM_BareWriteRename);

}  // namespace

BENCHMARK_MAIN();
