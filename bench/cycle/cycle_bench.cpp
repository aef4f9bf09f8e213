// Whole recall cycles: 2,000 pending requests answered with 5 campaigns each by a local peer
// that answers at once, on SQLite and on Firebird embedded; and, in the same run, the floor of
// the same SQL statements without HTTP. Reports requests per second and the process's peak
// resident memory.
//
// Over a link: 300 requests against the HTTPS (or HTTP) peer, directly or behind a relay that
// adds a round-trip time (delay_proxy.py), beside a bare libcurl loop that posts the same request
// over the same link. Reports requests per second and the process's CPU time per request.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ModuleFixture.h"
#include "ProcessRunner.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"
#include "platform/curl/CurlHandles.h"
#include "platform/curl/CurlHttp.h"
#include "recall/ConsultaRecallBOU.h"
#include "recall/RecallSettings.h"
#include "recall/THTTPRIO.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

constexpr int kRequests = 2000;
constexpr int kLinkRequests = 300;
constexpr int kCampaigns = 5;

// CPU time (user + system) of the whole process so far, all threads.
double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// Peak resident set of the process in KiB, reset before each benchmark.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMemoryKiB() {
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            in >> kib;
            return kib;
        }
        std::getline(in, key);
    }
    return 0;
}

// The pending requests, made by one statement (row by row would cost a commit each); n is a
// multiple of 20 (Firebird limits the depth of a recursive query to 1024).
void fill(const TestDatabase& db, int n = kRequests) {
    const bool firebird =
        db.backend() == Backend::FirebirdEmbedded || db.backend() == Backend::firebirdServer;
    const std::string one = firebird ? " from rdb$database" : "";
    db.exec(
        "insert into INT_CHAMADA_RECALL (ID, NUMERO_DN, CHAVE_ACESSO, NUM_OPCAO, CHASSI) "
        "with recursive a (i) as (select 0" +
        one + " union all select i + 1 from a where i < " + std::to_string(n / 20 - 1) +
        "), "
        "b (j) as (select 0" +
        one +
        " union all select j + 1 from b where j < 19) "
        "select i * 20 + j, '1234', 'KEY', 7, '9BWZZZ377VT' || (100000 + i * 20 + j) "
        "from a cross join b");
}

// Requests per second over the timed part and the process's CPU per request.
void reportPerRequest(benchmark::State& state, int requestsPerIteration, double cpuSeconds) {
    const double total = static_cast<double>(requestsPerIteration) *
                         std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["requests_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
    state.counters["cpu_ms_per_request"] = cpuSeconds * 1000 / total;
}

// A benchmark's database argument: 0 SQLite, 1 Firebird embedded, 2 the Firebird test server
// (scripts/services.d/firebird.sh), all in TMPDIR.
Backend backendNumbered(int64_t n) {
    return n == 0 ? Backend::Sqlite : n == 1 ? Backend::FirebirdEmbedded : Backend::firebirdServer;
}
Backend backendOf(const benchmark::State& state) {
    return backendNumbered(state.range(0));
}

// The service's settings with its web service at url.
RecallSettings recallAt(const std::string& url) {
    RecallSettings settings;
    settings.endWeb = url;
    return settings;
}

// A data module on a database of the given pending requests, its web service as recall says;
// false (the benchmark skipped) when the database is not there or the connection fails.
bool connectModule(benchmark::State& state, ModuleFixture& fx, TestDatabase& db, int requests,
                   const RecallSettings& recall) {
    if (!db.available()) {
        state.SkipWithError(db.skipReason().c_str());
        return false;
    }
    fill(db, requests);
    DataModuleSettings settings;
    settings.recall = recall;
    settings.driversFile = db.driversFile;
    TdmSvTavro& dm = fx.make(std::move(settings), false);
    if (!dm.ConectaBanco(db.banco, db.host, db.database, db.user, db.password)) {
        state.SkipWithError(dm.errorMessage().c_str());
        return false;
    }
    return true;
}

void BM_Cycle(benchmark::State& state) {
    const Backend backend = backendOf(state);
    state.SetLabel(backendName(backend) + ", HTTP peer");
    RecallPeer peer;
    peer.autoAnswer(kCampaigns);
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        ModuleFixture fx;
        TestDatabase db(backend, fx.dir());
        if (!connectModule(state, fx, db, kRequests, recallAt(peer.url()))) {
            break;  // skipped; the library refuses to resume the timer after an error
        }
        state.ResumeTiming();
        fx.dm().ConsultaRecall();
        state.PauseTiming();
        if (!db.query("select CHASSI, 0 as CHASSI_ISNULL from INT_CHAMADA_RECALL where "
                      "STATUS_CONSISTENCIA is null",
                      {}, {"CHASSI"})
                 .empty()) {
            state.SkipWithError("requests left pending");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(kRequests) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peakMemoryKiB() / 1024.0;
}

// The statements the cycle runs for one request, without the web service: the select of pending
// requests, the delete, five inserts and the update; exchange (if any) runs where the cycle
// calls the peer. False when no request is pending. With oneTransaction the delete, inserts and
// update are committed together, which the service does not do (each of its statements takes
// effect at once): it shows what that alone would change.
bool floorRequest(TSQLDataSet& pending, TSQLDataSet& aux,
                  const std::function<void()>& exchange = {}, bool oneTransaction = false) {
    pending.CommandText = "select * from INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null";
    pending.open();
    if (!pending.hasRows()) {
        pending.close();
        return false;
    }
    const std::string chassi = pending.fieldAsString("CHASSI");
    pending.close();
    if (exchange) exchange();
    if (oneTransaction) {
        aux.CommandText = "begin";
        aux.Params = {};
        aux.execSql();
    }
    aux.CommandText = "delete from INT_RECALL_VEICULO where CHASSI = :chassi";
    aux.Params = {chassi};
    aux.execSql();
    for (int k = 0; k < kCampaigns; ++k) {
        aux.CommandText =
            "insert into INT_RECALL_VEICULO (CHASSI,CAMPANHA,DESCR_CAMPANHA,STATUS) "
            "values (:chassi,:grupo,:frase,:status)";
        aux.Params = {chassi, "C000" + std::to_string(k),
                      "Campanha " + std::to_string(k) + " do chassi " + chassi, "A"};
        aux.execSql();
    }
    aux.CommandText =
        "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = :flag where CHASSI = :chassi";
    aux.Params = {"S", chassi};
    aux.execSql();
    if (oneTransaction) {
        aux.CommandText = "commit";
        aux.Params = {};
        aux.execSql();
    }
    return true;
}

// Runs the floor's statements over a fresh database of the given pending requests, once per
// iteration (the set-up untimed), and reports requests per second and CPU per request.
void runFloor(benchmark::State& state, Backend backend, int requests,
              const std::function<void()>& exchange, bool oneTransaction) {
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        TestDatabase db(backend, dir);
        if (!db.available()) {
            state.SkipWithError(db.skipReason().c_str());
            break;  // skipped; the library refuses to resume the timer after an error
        }
        fill(db, requests);
        TSQLConnection c(testDriver(), {}, db.driversFile);
        db.configure(c);
        TSQLDataSet pending("sdsConsulta", c);
        TSQLDataSet aux("sdsAux", c);
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        while (floorRequest(pending, aux, exchange, oneTransaction)) {
        }
        cpu += processCpuSeconds() - cpuBefore;
    }
    reportPerRequest(state, requests, cpu);
}

// The cycle's statements on one connection as the cycle runs them, without HTTP.
void BM_SqlFloor(benchmark::State& state) {
    const Backend backend = backendOf(state);
    const int requests = static_cast<int>(state.range(1));
    const bool oneTransaction = state.range(2) != 0;
    state.SetLabel(backendName(backend) + ", SQL only" +
                   (oneTransaction ? ", one transaction per request" : ""));
    resetPeakMemory();
    runFloor(state, backend, requests, {}, oneTransaction);
    state.counters["peak_rss_MiB"] = peakMemoryKiB() / 1024.0;
}

// The cycle's statements at the pace of a link: where the cycle waits for the peer, this
// sleeps for the round-trip time, so the statements after it run as the cycle's do (after the
// process was idle) with no HTTP at all.
// Args: round-trip time in ms, database.
void BM_SqlFloorPaced(benchmark::State& state) {
    const auto rtt = std::chrono::milliseconds(state.range(0));
    const Backend backend = backendNumbered(state.range(1));
    state.SetLabel(backendName(backend) + ", SQL only, paced by " + std::to_string(rtt.count()) +
                   " ms");
    runFloor(
        state, backend, kLinkRequests, [&] { std::this_thread::sleep_for(rtt); }, false);
}

// One test CA for the whole run, as a service has one CAFile for its life: the trust store
// built from it (and the system store) is built once per process.
const TestCertificates& certificates() {
    static TempDir dir;
    static TestCertificates certs(dir.path());
    return certs;
}

// The peer, directly or behind the delaying relay, over HTTPS with the test CA or over HTTP.
// The service's settings (recall()) trust the CA.
class Link {
  public:
    Link(int rttMs, bool tls) : tls_(tls) {
        std::optional<ServerIdentity> identity;
        if (tls) identity = certificates().good();
        peer_ = std::make_unique<RecallPeer>(
            RecallPeer::Options{.identity = identity, .autoCampaigns = kCampaigns});
        port_ = peer_->port();
        if (rttMs > 0) {
            const std::string out = (dir_.path() / "relay.out").string();
            relay_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/bin/env", "python3", SVCW_DELAY_PROXY_SCRIPT,
                                         "--target-port", std::to_string(port_), "--rtt-ms",
                                         std::to_string(rttMs)},
                std::map<std::string, std::string>{}, out, (dir_.path() / "relay.err").string());
            port_ = awaitPort(out);
        }
        url_ = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
               RecallPeer::kServicePath;
    }
    const std::string& url() const { return url_; }
    RecallSettings recall() const {
        RecallSettings settings;
        settings.endWeb = url_;
        settings.transport.caFile = caFile();
        return settings;
    }
    std::string caFile() const { return tls_ ? certificates().caFile() : ""; }
    RecallPeer& peer() { return *peer_; }

  private:
    static int awaitPort(const std::string& file) {
        for (int i = 0; i < 600; ++i) {
            std::ifstream in(file);
            std::string word;
            int port = 0;
            if (in >> word >> port && word == "PORT") return port;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("delay relay did not start");
    }

    bool tls_;
    TempDir dir_;
    std::unique_ptr<RecallPeer> peer_;
    std::unique_ptr<ChildProcess> relay_;
    int port_ = 0;
    std::string url_;
};

// One exchange through the service's proxy object, as the cycle makes it; returns the request
// as it went on the wire. Before a timed part it builds the trust store and leaves a kept-alive
// connection to the peer, as a running service has them from its earlier cycles.
std::string serviceExchange(const Link& link) {
    const RecallSettings settings = link.recall();
    auto rio =
        std::make_shared<THTTPRIO>(ModuleFixture::http(), settings.contract, settings.transport);
    std::string body;
    rio->OnBeforeExecute = [&](const std::string&, std::stringstream& s) { body = s.str(); };
    CriaProxyConsultaRecall(false, settings.endWeb, rio)
        ->obterRecalls(FiltroTipoType::C, "9BWZZZ377VT100000", "", "1234", "", "KEY", "7");
    return body;
}

// Args: round-trip time in ms (0: the peer directly), TLS (1) or plain HTTP (0), database.
void BM_CycleOverLink(benchmark::State& state) {
    const int rtt = static_cast<int>(state.range(0));
    const bool tls = state.range(1) != 0;
    const Backend backend = backendNumbered(state.range(2));
    state.SetLabel(std::string(tls ? "HTTPS" : "HTTP") + ", " + backendName(backend) + ", " +
                   std::to_string(rtt) + " ms round trip");
    Link link(rtt, tls);
    serviceExchange(link);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ModuleFixture fx;
        TestDatabase db(backend, fx.dir());
        if (!connectModule(state, fx, db, kLinkRequests, link.recall())) {
            break;  // skipped; the library refuses to resume the timer after an error
        }
        state.ResumeTiming();
        const double cpuBefore = processCpuSeconds();
        fx.dm().ConsultaRecall();
        cpu += processCpuSeconds() - cpuBefore;
        state.PauseTiming();
        if (link.peer().requests().size() < kLinkRequests) {
            state.SkipWithError("requests lost");
            break;
        }
        state.ResumeTiming();
    }
    reportPerRequest(state, kLinkRequests, cpu);
}

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The service's request posted by bare libcurl with the same headers, over the link.
class BareClient {
  public:
    explicit BareClient(const Link& link) : link_(link), body_(serviceExchange(link)) {
        for (const char* h : {"SOAPAction: \"obterRecalls\"",
                              "Content-Type: text/xml; charset=utf-8", "Expect:", "Accept:"})
            headers_.reset(curl_slist_append(headers_.release(), h));
        reconnect();
    }

    // A new handle, so the next exchange opens a new connection.
    void reconnect() {
        handle_.reset(curl_easy_init());
        CURL* h = handle_.get();
        curl_easy_setopt(h, CURLOPT_URL, link_.url().c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers_.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, "SvcWSTavro/1.0");
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
        if (!link_.caFile().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, link_.caFile().c_str());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &response_);
    }

    bool exchange() {
        response_.clear();
        return curl_easy_perform(handle_.get()) == CURLE_OK;
    }

  private:
    const Link& link_;
    std::string body_;
    curl::CurlSlistPtr headers_;
    curl::CurlEasyPtr handle_;
    std::string response_;
};

// The same request posted in a loop by bare libcurl: one handle, so one kept-alive connection
// (arg 2 = 1, opened before the timed part as the cycle's is), or a new handle and connection
// per request (arg 2 = 0).
void BM_BareCurlLoop(benchmark::State& state) {
    const int rtt = static_cast<int>(state.range(0));
    const bool tls = state.range(1) != 0;
    const bool keepAlive = state.range(2) != 0;
    state.SetLabel(std::string(tls ? "HTTPS" : "HTTP") + ", " + std::to_string(rtt) +
                   " ms round trip, " + (keepAlive ? "kept alive" : "new connection each"));
    Link link(rtt, tls);
    BareClient client(link);
    if (keepAlive && !client.exchange()) state.SkipWithError("exchange failed");
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        for (int i = 0; i < kLinkRequests; ++i) {
            if (!keepAlive) client.reconnect();
            if (!client.exchange()) state.SkipWithError("exchange failed");
        }
        cpu += processCpuSeconds() - cpuBefore;
    }
    reportPerRequest(state, kLinkRequests, cpu);
}

// The two floors in one loop, as the cycle interleaves them: per request the select, the bare
// kept-alive exchange, then the delete, inserts and update (SQLite). What the cycle must do at
// the least, run as the cycle runs it: its SQL runs after the process waited for the peer.
// Args: round-trip time, TLS, 1 to commit each request's writes as one transaction (SQLite
// only), database.
void BM_SqlFloorAfterExchange(benchmark::State& state) {
    const int rtt = static_cast<int>(state.range(0));
    const bool tls = state.range(1) != 0;
    const bool oneTransaction = state.range(2) != 0;
    const Backend backend = backendNumbered(state.range(3));
    state.SetLabel(std::string(tls ? "HTTPS" : "HTTP") + ", " + backendName(backend) + ", " +
                   std::to_string(rtt) + " ms round trip, kept alive" +
                   (oneTransaction ? ", one transaction per request" : ""));
    Link link(rtt, tls);
    BareClient client(link);
    if (!client.exchange()) state.SkipWithError("exchange failed");
    runFloor(
        state, backend, kLinkRequests,
        [&] {
            if (!client.exchange()) state.SkipWithError("exchange failed");
        },
        oneTransaction);
}

BENCHMARK(BM_Cycle)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SqlFloor)
    ->Args({0, kRequests, 0})
    ->Args({1, kRequests, 0})
    ->Args({0, kLinkRequests, 0})
    ->Args({0, kLinkRequests, 1})
    ->Args({2, kLinkRequests, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SqlFloorPaced)
    ->Args({20, 0})
    ->Args({20, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_CycleOverLink)
    ->Args({20, 1, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 0})
    ->Args({20, 1, 2})
    ->Args({0, 1, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SqlFloorAfterExchange)
    ->Args({20, 1, 0, 0})
    ->Args({20, 1, 1, 0})
    ->Args({0, 1, 0, 0})
    ->Args({0, 0, 0, 0})
    ->Args({20, 1, 0, 2})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_BareCurlLoop)
    ->Args({20, 1, 1})
    ->Args({20, 1, 0})
    ->Args({0, 1, 1})
    ->Args({0, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace svcw::test

int main(int argc, char** argv) {
    svcw::test::systemLog();            // the platform's adapters, and the process locale, first
    svcw::test::ModuleFixture::http();  // libcurl set up before any thread starts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
