#include "data/udmSvTavro.h"

#include <chrono>
#include <exception>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "data/ConnectionProfiles.h"
#include "recall/UComum.h"
#include "util/Platform.h"

namespace svcw {

TdmSvTavro* dmSvTavro = nullptr;

TdmSvTavro::TdmSvTavro() {
    AplicaConfiguracaoInicial(sqlConexao);
    DataModuleCreate(this);
}

TdmSvTavro::~TdmSvTavro() {
    DataModuleDestroy(this);
}

void TdmSvTavro::DataModuleCreate(void* /*Sender*/) {
    mConsulta = std::make_unique<TConsultaRecall>(*this);
}

void TdmSvTavro::DataModuleDestroy(void* /*Sender*/) {
    mConsulta.reset();
}

bool TdmSvTavro::ConectaBanco(const std::string& pBanco, const std::string& pHost,
                              const std::string& pDataBase, const std::string& pUsuario,
                              const std::string& pSenha) {
    sPbErroMsg.clear();
    try {
        sqlConexao.Close();
        sqlConexao.LoadParamsOnConnect = false;
        sqlConexao.LoginPrompt = false;
        AplicaPerfilConexao(sqlConexao, pBanco, pHost, pDataBase, pUsuario, pSenha);
        sqlConexao.Open();
        return true;
    } catch (const std::exception& e) {
        sPbErroMsg = std::string("Exception: ") + e.what();
        return false;
    }
}

namespace {

const char* const kInicio = "Iniciando Consulta na tabela de pendendentes.[INT_CHAMADA_RECALL]";
const char* const kNenhuma = "Nenhuma Consulta pendente encontrada";
// Pending requests exist, but each was handled in this cycle, waits for its retry or has no
// chassis.
const char* const kNenhumaAtender = "Nenhuma Consulta pendente a atender agora";
// One line per cycle names the waiting chassis, so an outage cannot grow it without end.
constexpr std::size_t kAdiadasNoLog = 10;

using Steady = RetryBackoff::Clock;

// The local time of day of a moment of the steady clock, as the log shows times.
std::string HoraLocal(Steady::time_point when, Steady::time_point now) {
    const auto wait = std::chrono::ceil<std::chrono::seconds>(when - now).count();
    LocalDateTime t = clock().now();
    const long long day = 24LL * 3600;
    long long s = (t.hour * 3600LL + t.minute * 60LL + t.second + wait) % day;
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>(s / 60 % 60);
    t.second = static_cast<int>(s % 60);
    t.millisecond = 0;
    return locale().longTime(t);
}

// What one cycle passed over, each kind logged once per cycle, at the first select that
// finds it.
struct Passados {
    std::vector<std::pair<std::string, Steady::time_point>> adiados;
    std::set<std::string> vistos;
    int semChassi = 0;
    bool adiadosLogados = false;
    bool semChassiLogados = false;
};

}  // namespace

void TdmSvTavro::ConsultaRecall() {
    GravaMensagemLog(kInicio);
    // Chassis handled in this cycle. A request that is still pending after it was handled
    // (an empty flag where the database stores the empty text as NULL) is passed over until
    // the next cycle, and the pending requests behind it are taken in its place.
    std::set<std::string> tratados;
    Passados passados;
    for (;;) {
        if (OnCycleProgress) OnCycleProgress();
        const Steady::time_point agora = Steady::now();
        std::optional<PendingRequest> pedido;
        std::set<std::string> pendentes;
        bool algum = false;
        passados.adiados.clear();
        passados.semChassi = 0;
        readPendingRequests([&](const PendingRequest& r) {
            algum = true;
            pendentes.insert(r.chassi);
            if (r.chassi.empty()) {
                // Nothing to ask about and nothing to mark it by.
                ++passados.semChassi;
                return false;
            }
            if (tratados.count(r.chassi) != 0) return false;
            if (auto ate = retries_.waitingUntil(r.chassi, agora)) {
                if (passados.vistos.insert(r.chassi).second)
                    passados.adiados.emplace_back(r.chassi, *ate);
                return false;
            }
            pedido = r;
            return true;
        });
        if (!passados.adiados.empty() && !passados.adiadosLogados) {
            passados.adiadosLogados = true;
            std::string linha = "Consultas adiadas após falha:";
            for (std::size_t i = 0; i < passados.adiados.size() && i < kAdiadasNoLog; ++i)
                linha += (i == 0 ? " " : ", ") + passados.adiados[i].first + " (até " +
                         HoraLocal(passados.adiados[i].second, agora) + ")";
            if (passados.adiados.size() > kAdiadasNoLog)
                linha += " e mais " + std::to_string(passados.adiados.size() - kAdiadasNoLog);
            GravaMensagemLog(linha);
        }
        if (passados.semChassi > 0 && !passados.semChassiLogados) {
            passados.semChassiLogados = true;
            GravaMensagemLog("Consultas pendentes sem chassi ignoradas: " +
                             std::to_string(passados.semChassi));
        }
        if (!pedido) {
            GravaMensagemLog(algum ? kNenhumaAtender : kNenhuma);
            // This select read every pending row.
            retries_.keepOnly(pendentes);
            return;
        }
        mConsulta->setIdConcessionaria(std::move(pedido->numeroDn));
        mConsulta->setIdChave(std::move(pedido->chaveAcesso));
        mConsulta->setIdNumOpcao(std::move(pedido->numOpcao));
        tratados.insert(pedido->chassi);
        try {
            mConsulta->Consultar_Recall(pedido->chassi);
        } catch (...) {
            // The error still ends the cycle; the next ones serve the requests behind this one
            // and leave it until its retry is due, so an outage costs one failing call a cycle.
            retries_.failed(pedido->chassi, Steady::now());
            throw;
        }
        retries_.succeeded(pedido->chassi);
        if (pInterromperCiclo.load()) return;
    }
}

}  // namespace svcw
