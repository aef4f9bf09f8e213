#include "data/udmSvTavro.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "data/ConnectionProfiles.h"
#include "recall/HttpPort.h"
#include "recall/UComum.h"
#include "util/ErrorText.h"

namespace svcw {

TdmSvTavro::TdmSvTavro(DatabaseDriver& database, ActivityLog& log, HttpConnector& http,
                       const MonotonicClock& clock, DataModuleSettings settings,
                       std::function<void()> onCycleProgress)
    : sqlConexao(database, settings.waits, std::move(settings.driversFile)),
      recallSettings_(std::move(settings.recall)),
      OnCycleProgress(std::move(onCycleProgress)),
      log_(log),
      http_(http),
      clock_(clock) {
    applyStoredConnectionSettings(sqlConexao);
    DataModuleCreate(this);
}

TdmSvTavro::~TdmSvTavro() {
    DataModuleDestroy(this);
}

void TdmSvTavro::DataModuleCreate(void* /*Sender*/) {
    mConsulta = std::make_unique<TConsultaRecall>(*this, http_, recallSettings_);
}

void TdmSvTavro::DataModuleDestroy(void* /*Sender*/) {
    mConsulta.reset();
}

bool TdmSvTavro::ConectaBanco(const std::string& pBanco, const std::string& pHost,
                              const std::string& pDataBase, const std::string& pUsuario,
                              const std::string& pSenha) {
    const DatabaseOutcome outcome = connectDatabase(pBanco, pHost, pDataBase, pUsuario, pSenha);
    sPbErroMsg = outcome.connected ? std::string() : "Exception: " + outcome.error;
    return outcome.connected;
}

DatabaseOutcome TdmSvTavro::connectDatabase(const std::string& pBanco, const std::string& pHost,
                                            const std::string& pDataBase,
                                            const std::string& pUsuario,
                                            const std::string& pSenha) {
    DatabaseOutcome outcome;
    try {
        sqlConexao.close();
        sqlConexao.LoadParamsOnConnect = false;
        sqlConexao.LoginPrompt = false;
        applyConnectionProfile(sqlConexao, pBanco, pHost, pDataBase, pUsuario, pSenha);
        outcome.plan = sqlConexao.plan();
        sqlConexao.open(*outcome.plan);
        outcome.connected = true;
    } catch (const std::exception& e) {
        outcome.error = e.what();
    }
    return outcome;
}

namespace {

const char* const kFirstLine = "Iniciando Consulta na tabela de pendendentes.[INT_CHAMADA_RECALL]";
const char* const kNonePending = "Nenhuma Consulta pendente encontrada";
// Pending requests exist, but each was handled in this cycle, waits for its retry or has no
// chassis.
const char* const kNoneToServe = "Nenhuma Consulta pendente a atender agora";
// The line of waiting requests names this many, so that an outage cannot make it grow without
// end.
constexpr std::size_t kWaitingNamed = 10;

using Steady = RetryBackoff::Clock;

// The local time of day of a moment of the steady clock, in the log's time format.
std::string localTimeOf(const ActivityLog& log, Steady::time_point when, Steady::time_point now) {
    const auto wait = std::chrono::ceil<std::chrono::seconds>(when - now).count();
    LocalDateTime t = log.clock().now();
    const long long s = (t.hour * 3600LL + t.minute * 60LL + t.second + wait) % (24LL * 3600);
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>(s / 60 % 60);
    t.second = static_cast<int>(s % 60);
    t.millisecond = 0;
    return log.locale().longTime(t);
}

// The requests a cycle passes over. Each kind gets one log line per cycle, written at the
// first select that finds it, however often the cycle selects again.
class PassedOver {
  public:
    void startSelect() {
        waiting_.clear();
        withoutChassis_ = 0;
    }
    void waiting(const std::string& chassi, Steady::time_point until) {
        for (const auto& w : waiting_)
            if (w.first == chassi) return;  // several requests of one chassis
        waiting_.emplace_back(chassi, until);
    }
    void withoutChassis() { ++withoutChassis_; }

    void log(RecallDataPort& data, const ActivityLog& activityLog, Steady::time_point now) {
        if (!waiting_.empty() && !waitingLogged_) {
            waitingLogged_ = true;
            std::string line = "Consultas adiadas após falha:";
            for (std::size_t i = 0; i < waiting_.size() && i < kWaitingNamed; ++i)
                line += (i == 0 ? " " : ", ") + waiting_[i].first + " (até " +
                        localTimeOf(activityLog, waiting_[i].second, now) + ")";
            if (waiting_.size() > kWaitingNamed)
                line += " e mais " + std::to_string(waiting_.size() - kWaitingNamed);
            data.GravaMensagemLog(line);
        }
        if (withoutChassis_ > 0 && !withoutChassisLogged_) {
            withoutChassisLogged_ = true;
            data.GravaMensagemLog("Consultas pendentes sem chassi ignoradas: " +
                                  std::to_string(withoutChassis_));
        }
    }

  private:
    std::vector<std::pair<std::string, Steady::time_point>> waiting_;
    int withoutChassis_ = 0;
    bool waitingLogged_ = false;
    bool withoutChassisLogged_ = false;
};

// What one select of pending requests found.
struct Selection {
    std::vector<PendingRequest> taken;
    std::set<std::string> pendingChassis;
    CycleReport seen;     // pending, waitingRetry and withoutChassis, as far as it read
    bool readAll = true;  // it read every pending row
};

// One select of the pending requests, for both cycles: takes up to room requests, each of a
// chassis not yet handled in this cycle (it then is) and not waiting for its retry. The first
// select of a cycle reads every pending row, so that the report counts them once a cycle; a
// later one stops at the last request it takes.
Selection selectPending(RecallDataPort& data, const RetryBackoff& retries, std::size_t room,
                        bool firstLook, Steady::time_point now, std::set<std::string>& handled,
                        PassedOver& passedOver) {
    Selection found;
    passedOver.startSelect();
    data.readPendingRequests([&](const PendingRequest& r) {
        ++found.seen.pending;
        found.pendingChassis.insert(r.chassi);
        if (r.chassi.empty()) {
            // Nothing to ask about and nothing to mark it by.
            ++found.seen.withoutChassis;
            passedOver.withoutChassis();
            return false;
        }
        const auto until = retries.waitingUntil(r.chassi, now);
        if (until) ++found.seen.waitingRetry;
        if (found.taken.size() == room || handled.count(r.chassi) != 0) return false;
        if (until) {
            passedOver.waiting(r.chassi, *until);
            return false;
        }
        handled.insert(r.chassi);
        found.taken.push_back(r);
        found.readAll = firstLook || found.taken.size() < room;
        return !found.readAll;
    });
    return found;
}

}  // namespace

void TdmSvTavro::ConsultaRecall() {
    CycleReport report;
    ConsultaRecall(report);
}

void TdmSvTavro::ConsultaRecall(CycleReport& report) {
    report = CycleReport{};
    try {
        cycle(report);
    } catch (const std::exception& e) {
        report.lastError = e.what();
        report.databaseReached = sqlConexao.connected();
        throw;
    }
    report.databaseReached = sqlConexao.connected();
}

void TdmSvTavro::cycle(CycleReport& report) {
    if (mConsulta->maxInFlight() > 1) {
        if (auto set = mConsulta->openExchangeSet()) {
            consultaRecallInFlight(*set, report);
            return;
        }
    }
    GravaMensagemLog(kFirstLine);
    // Chassis handled in this cycle. A request that is still pending after it was handled
    // (an empty flag where the database stores the empty text as NULL) is passed over until
    // the next cycle, and the pending requests behind it are taken in its place.
    std::set<std::string> handled;
    PassedOver passedOver;
    // The first select of a cycle reads every pending row, so that the report counts them
    // once a cycle; the later ones stop at the request they take.
    bool firstLook = true;
    for (;;) {
        if (OnCycleProgress) OnCycleProgress();
        const Steady::time_point now = clock_.now();
        Selection found = selectPending(*this, retries_, 1, firstLook, now, handled, passedOver);
        if (firstLook || found.taken.empty()) {
            // A complete look at the table: the last one stands for the cycle.
            report.tableSeen = true;
            report.pending = found.seen.pending;
            report.waitingRetry = found.seen.waitingRetry;
            report.withoutChassis = found.seen.withoutChassis;
        }
        firstLook = false;
        passedOver.log(*this, log_, now);
        if (found.taken.empty()) {
            GravaMensagemLog(found.pendingChassis.empty() ? kNonePending : kNoneToServe);
            retries_.keepOnly(found.pendingChassis);  // this select read every pending row
            return;
        }
        PendingRequest& taken = found.taken.front();
        mConsulta->setIdConcessionaria(std::move(taken.numeroDn));
        mConsulta->setIdChave(std::move(taken.chaveAcesso));
        mConsulta->setIdNumOpcao(std::move(taken.numOpcao));
        try {
            mConsulta->Consultar_Recall(taken.chassi);
        } catch (...) {
            // The error still ends the cycle; the next ones serve the requests behind this one
            // and leave it until its retry is due, so an outage costs one failing call a cycle.
            retries_.failed(taken.chassi, clock_.now());
            ++report.failed;
            throw;
        }
        retries_.succeeded(taken.chassi);
        ++report.answered;
        if (interrupted_.load()) return;
    }
}

namespace {

// How long the in-flight cycle waits for an answer before it looks at the stop request again.
constexpr std::chrono::milliseconds kInFlightWake{500};

}  // namespace

void TdmSvTavro::consultaRecallInFlight(HttpExchangeSet& set, CycleReport& report) {
    GravaMensagemLog(kFirstLine);
    const std::size_t most = mConsulta->maxInFlight();
    // Chassis taken in this cycle, in flight or handled: each is asked once a cycle.
    std::set<std::string> handled;
    PassedOver passedOver;
    std::map<std::uint64_t, std::unique_ptr<RecallLookup>> inFlight;
    std::uint64_t nextId = 0;
    std::size_t width = 1;
    bool starting = true;
    bool selectAgain = true;  // something ended since the last select found nothing new
    bool firstLook = true;
    std::exception_ptr firstError;

    // Writes one look-up's block and result. The first failure's error leaves at the end of the
    // cycle (the timer handler logs it); a later one's closes its own block.
    auto finish = [&](RecallLookup& lookup, std::optional<HttpOutcome> outcome) {
        const std::string chassi = lookup.request.chassi;
        try {
            mConsulta->endLookup(lookup, std::move(outcome));
            retries_.succeeded(chassi);
            ++report.answered;
            width = std::min(most, width + 1);
        } catch (...) {
            retries_.failed(chassi, clock_.now());
            ++report.failed;
            starting = false;
            set.dropConnections();
            if (!firstError)
                firstError = std::current_exception();
            else
                GravaMensagemLog(messageOf(std::current_exception()));
        }
        selectAgain = true;
        if (OnCycleProgress) OnCycleProgress();
    };

    for (;;) {
        if (interrupted_.load()) starting = false;
        if (starting && selectAgain && inFlight.size() < width) {
            if (OnCycleProgress) OnCycleProgress();
            const Steady::time_point now = clock_.now();
            const std::size_t room = width - inFlight.size();
            Selection found;
            try {
                found = selectPending(*this, retries_, room, firstLook, now, handled, passedOver);
            } catch (...) {
                // The database failed: nothing more starts; the answers in flight are still
                // written (or fail the same way), and the error leaves at the end.
                starting = false;
                if (!firstError) firstError = std::current_exception();
            }
            if (starting && (firstLook || found.taken.empty())) {
                // A complete look at the table: the last one stands for the cycle.
                report.tableSeen = true;
                report.pending = found.seen.pending;
                report.waitingRetry = found.seen.waitingRetry;
                report.withoutChassis = found.seen.withoutChassis;
            }
            firstLook = false;
            if (starting) {
                passedOver.log(*this, log_, now);
                if (found.taken.empty() && inFlight.empty()) {
                    GravaMensagemLog(found.pendingChassis.empty() ? kNonePending : kNoneToServe);
                    retries_.keepOnly(found.pendingChassis);  // this select read every pending row
                    break;
                }
                selectAgain = !found.readAll;
                for (auto& request : found.taken) {
                    std::unique_ptr<RecallLookup> lookup =
                        mConsulta->beginLookup(std::move(request));
                    if (lookup->exchange) {
                        try {
                            set.start(nextId, std::move(*lookup->exchange));
                            inFlight.emplace(nextId++, std::move(lookup));
                            continue;
                        } catch (...) {
                            lookup->error = std::current_exception();
                        }
                    }
                    finish(*lookup, std::nullopt);
                }
                continue;  // room may be left (a look-up that could not start)
            }
        }
        if (inFlight.empty()) break;
        for (HttpOutcome& outcome : set.wait(kInFlightWake)) {
            auto it = inFlight.find(outcome.id);
            if (it == inFlight.end()) continue;
            std::unique_ptr<RecallLookup> lookup = std::move(it->second);
            inFlight.erase(it);
            finish(*lookup, std::move(outcome));
        }
    }
    if (firstError) std::rethrow_exception(firstError);
}

}  // namespace svcw
