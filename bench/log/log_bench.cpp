// Lines per second of the activity log against the floor of a bare open-append-close loop on
// the same folder, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "UnusedHttpConnector.h"
#include "data/udmSvTavro.h"
#include "platform/posix/db/SociDatabase.h"
#include "platform/posix/system/PosixPlatform.h"

namespace {

namespace fs = std::filesystem;

// Both benchmarks write this one text, so their figures differ by the work done around it and not
// by its length.
const std::string kMessage =
    "Consulta realizada com sucesso para o chassi 9BWZZZ377VT004251 (5 campanhas)";

// Google Benchmark may call a benchmark function several times while it settles the iteration
// count, so each call begins with an empty folder instead of appending to the file of the last
// one. Each benchmark passes its own name, as the folder is deleted first.
fs::path freshFolder(const char* name) {
    fs::path dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

void BM_GravaMensagemLog(benchmark::State& state) {
    svcw::posix::PosixPlatform platform;
    fs::path dir = freshFolder("svcw-bench-log");
    svcw::ActivityLog log(svcw::LogOutlets{{platform.clock, platform.locale, platform.logFiles}},
                          (dir / "LogSrvWSTavro.txt").string(), true);
    // Everything up to the loop is setup and stays outside the timing.
    const std::unique_ptr<svcw::DatabaseDriver> database = svcw::posix::makeSociDatabase();
    svcw::test::UnusedHttpConnector http;
    svcw::DataModuleSettings settings;
    svcw::SteadyMonotonicClock clock;
    svcw::TdmSvTavro dm(*database, log, http, clock, settings);
    for (auto _ : state) dm.GravaMensagemLog(kMessage);
    // One iteration is one line, so the items per second reported are lines per second.
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_GravaMensagemLog);

// The floor: the same bytes appended with one open, write and close per line.
void BM_BareOpenAppendClose(benchmark::State& state) {
    fs::path dir = freshFolder("svcw-bench-bare");
    std::string path = (dir / "LogSrvWSTavro.txt").string();
    // Built once with a fixed time stamp, so the floor pays for no clock reading or formatting.
    std::string line = "15/12/2026 03:53:01: " + kMessage + "\r\n";
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(::write(fd, line.data(), line.size()));
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
    fs::remove_all(dir);
}
BENCHMARK(BM_BareOpenAppendClose);

}  // namespace

BENCHMARK_MAIN();
