// Whole recall cycles: 2,000 pending requests answered with 5 campaigns each by a local peer
// that answers at once, on SQLite and on Firebird embedded; and, in the same run, the floor of
// the same SQL statements without HTTP. Reports requests per second and the process's peak
// resident memory.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

constexpr int kRequests = 2000;
constexpr int kCampaigns = 5;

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

// The pending requests, made by one statement (row by row would cost a commit each).
void fill(const TestDatabase& db) {
    const bool firebird =
        db.backend() == Backend::FirebirdEmbedded || db.backend() == Backend::FirebirdServer;
    const std::string one = firebird ? " from rdb$database" : "";
    static_assert(kRequests == 50 * 40);
    db.Exec(
        "insert into INT_CHAMADA_RECALL (ID, NUMERO_DN, CHAVE_ACESSO, NUM_OPCAO, CHASSI) "
        "with recursive a (i) as (select 0" +
        one +
        " union all select i + 1 from a where i < 49), "
        "b (j) as (select 0" +
        one +
        " union all select j + 1 from b where j < 39) "
        "select i * 40 + j, '1234', 'KEY', 7, '9BWZZZ377VT' || (100000 + i * 40 + j) "
        "from a cross join b");
}

Backend backendOf(const benchmark::State& state) {
    return state.range(0) == 0 ? Backend::Sqlite : Backend::FirebirdEmbedded;
}

void BM_Cycle(benchmark::State& state) {
    const Backend backend = backendOf(state);
    state.SetLabel(BackendName(backend) + ", HTTP peer");
    RecallPeer peer;
    peer.autoAnswer(kCampaigns);
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        ModuleFixture fx;
        fx.dm().LogAtivo = false;
        TestDatabase db(backend, fx.dir());
        fill(db);
        fx.dm().mConsulta->setIdEndWeb(peer.url());
        fx.dm().sqlConexao.DriversFile = db.driversFile;
        if (!fx.dm().ConectaBanco(db.banco, db.host, db.database, db.user, db.password))
            state.SkipWithError(fx.dm().sPbErroMsg.c_str());
        state.ResumeTiming();
        fx.dm().ConsultaRecall();
        state.PauseTiming();
        if (!db.Query("select CHASSI, 0 as CHASSI_ISNULL from INT_CHAMADA_RECALL where "
                      "STATUS_CONSISTENCIA is null",
                      {}, {"CHASSI"})
                 .empty())
            state.SkipWithError("requests left pending");
        state.ResumeTiming();
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(kRequests) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peakMemoryKiB() / 1024.0;
}

// The statements of one cycle without the web service: per request the select of pending
// requests, the delete, five inserts and the update, on one connection as the cycle does.
void BM_SqlFloor(benchmark::State& state) {
    const Backend backend = backendOf(state);
    state.SetLabel(BackendName(backend) + ", SQL only");
    resetPeakMemory();
    for (auto _ : state) {
        state.PauseTiming();
        TempDir dir;
        TestDatabase db(backend, dir);
        fill(db);
        TSQLConnection c;
        db.Configure(c);
        TSQLDataSet consulta("sdsConsulta", c);
        TSQLDataSet aux("sdsAux", c);
        state.ResumeTiming();
        for (;;) {
            consulta.CommandText =
                "select * from INT_CHAMADA_RECALL where STATUS_CONSISTENCIA is null";
            consulta.Open();
            if (!consulta.HasRows()) break;
            const std::string chassi = consulta.FieldAsString("CHASSI");
            consulta.Close();
            aux.CommandText = "delete from INT_RECALL_VEICULO where CHASSI = :chassi";
            aux.Params = {chassi};
            aux.ExecSQL();
            for (int k = 0; k < kCampaigns; ++k) {
                aux.CommandText =
                    "insert into INT_RECALL_VEICULO (CHASSI,CAMPANHA,DESCR_CAMPANHA,STATUS) "
                    "values (:chassi,:grupo,:frase,:status)";
                aux.Params = {chassi, "C000" + std::to_string(k),
                              "Campanha " + std::to_string(k) + " do chassi " + chassi, "A"};
                aux.ExecSQL();
            }
            aux.CommandText =
                "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = :flag where CHASSI = :chassi";
            aux.Params = {"S", chassi};
            aux.ExecSQL();
        }
        consulta.Close();
    }
    state.counters["requests_per_s"] =
        benchmark::Counter(static_cast<double>(kRequests) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = peakMemoryKiB() / 1024.0;
}

BENCHMARK(BM_Cycle)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SqlFloor)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace svcw::test

int main(int argc, char** argv) {
    svcw::test::installRealPlatform();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
