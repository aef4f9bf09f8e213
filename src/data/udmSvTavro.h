#pragma once

// The data module: owner of the database connection, its two datasets and the recall query
// object, each made with its settings, and writer of the activity log it is made with. The
// service start makes the one instance of a run from the settings it read; /CHECK and the
// install dialog's connection test make their own.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/CycleReport.h"
#include "data/RetryBackoff.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"
#include "recall/RecallDataPort.h"
#include "recall/RecallSettings.h"
#include "util/ActivityLog.h"
#include "util/MonotonicClock.h"

namespace svcw {

class HttpConnector;
class HttpExchangeSet;
class TConsultaRecall;

// The condition that makes a row of INT_CHAMADA_RECALL a pending request: the cycle selects by
// it and the preflight check counts by it.
inline constexpr const char* kPendingCondition = "STATUS_CONSISTENCIA is null";

// What a data module is made with: the settings a service start (or /CHECK) read for it.
struct DataModuleSettings {
    RecallSettings recall;    // the recall query's: endpoint, contract, transport
    DatabaseWaits waits;      // the connection's bounds of the database's waits
    std::string driversFile;  // the connection's drivers.conf; empty: the driver's default
};

// What ConectaBanco found: whether the connection opened, the error text when it did not (the
// layer's message), and what the open took (none when drivers.conf or the driver name was
// wrong, which the error then says).
struct DatabaseOutcome {
    bool connected = false;
    std::string error;
    std::optional<ConnectionPlan> plan;
};

// The data module hands itself to its recall query as the query's RecallDataPort.
class TdmSvTavro final : public RecallDataPort {
  public:
    // Creates the module with the connection closed and its stored settings, then runs
    // DataModuleCreate; the destructor runs DataModuleDestroy. The connection opens its
    // sessions through database with settings' waits and drivers.conf, the module writes log
    // (made with its file and switch), and the recall query, made with settings'
    // recall settings, calls through the HTTP adapter http; the retry waits of failed requests
    // are measured on clock. The four outlive the module. onCycleProgress is called by
    // ConsultaRecall, on its thread, before it looks for each request: the service feeds its
    // watchdog from there, so that a long cycle that keeps moving is never taken for a hung one.
    TdmSvTavro(DatabaseDriver& database, ActivityLog& log, HttpConnector& http,
               const MonotonicClock& clock, DataModuleSettings settings = {},
               std::function<void()> onCycleProgress = {});
    ~TdmSvTavro();
    TdmSvTavro(const TdmSvTavro&) = delete;
    TdmSvTavro& operator=(const TdmSvTavro&) = delete;

    void DataModuleCreate(void* Sender);
    void DataModuleDestroy(void* Sender);

    // Applies the profile of the kind letter and opens the connection. Never throws for a
    // failed open: returns false and leaves "Exception: " and the text in sPbErroMsg.
    bool ConectaBanco(const std::string& pBanco, const std::string& pHost,
                      const std::string& pDataBase, const std::string& pUsuario,
                      const std::string& pSenha);
    // The same, returning what it found (/CHECK reports it).
    DatabaseOutcome connectDatabase(const std::string& pBanco, const std::string& pHost,
                                    const std::string& pDataBase, const std::string& pUsuario,
                                    const std::string& pSenha);
    // "Exception: " + message after a failed ConectaBanco, empty after a successful one (the
    // configuration dialog shows it).
    const std::string& errorMessage() const { return sPbErroMsg; }
    // Closes the database connection; closing a closed connection does nothing.
    void closeConnection() noexcept { sqlConexao.close(); }

    // One recall cycle over the pending requests; the first error ends it and leaves. A
    // request whose look-up or update failed is passed over until its retry is due, and one
    // without a chassis is never sent; the other requests are served meanwhile. With the
    // recall settings' maxInFlight above 1, up to that many look-ups are in flight at once
    // (see consultaRecallInFlight).
    void ConsultaRecall();
    // The same, filling report as it goes: what the cycle did and saw, also when an error
    // ends it (the error still leaves).
    void ConsultaRecall(CycleReport& report);

    // The waits before a failed request is tried again (short ones for tests).
    void setRetryDelays(RetryDelays pDelays) { retries_.setDelays(pDelays); }

    // Asks the cycle in progress to end after the request it is handling, so that a stop
    // waits for one request at most instead of for every pending one. The requests left
    // stay pending for the next run. Safe to call from another thread.
    void interruptCycle(bool interrupt) { interrupted_.store(interrupt); }

    // Hands the message to the log, which writes one time-stamped entry when its switch is on
    // and loses it silently on failure. Only a log path that is too long throws (EInOutError).
    void GravaMensagemLog(const std::string& pMensagem) override;
    void logCapturedMessage(std::string_view prefix, std::string_view message) override;

    // The connection, for /CHECK's statements on it and for tests; the recall query, for tests.
    TSQLConnection& connection() { return sqlConexao; }
    TConsultaRecall& recallQuery() { return *mConsulta; }
    const TSQLDataSet& pendingDataSet() const { return sdsConsulta; }
    const TSQLDataSet& statementDataSet() const { return sdsAux; }

    // The cycle's statements (udmSvTavro_Recall.cpp): the select on sdsConsulta, the rest on
    // sdsAux.
    void readPendingRequests(const std::function<bool(const PendingRequest&)>& take) override;
    void deleteCampaigns(const std::string& chassi) override;
    void insertCampaign(const std::string& chassi, const CampaignRow& row) override;
    void markRequests(const std::string& chassi, const std::string& flag) override;

  private:
    TSQLConnection sqlConexao;
    TSQLDataSet sdsConsulta{"sdsConsulta", sqlConexao};  // the select of pending requests
    TSQLDataSet sdsAux{"sdsAux", sqlConexao};            // every delete, insert and update

    // The recall query object, made by DataModuleCreate with the recall settings.
    std::unique_ptr<TConsultaRecall> mConsulta;
    RecallSettings recallSettings_;

    // "Exception: " + message after a failed ConectaBanco, empty after a successful one.
    std::string sPbErroMsg;

    const std::function<void()> OnCycleProgress;

    // The body of ConsultaRecall.
    void cycle(CycleReport& report);
    // The cycle with several look-ups in flight, their exchanges run in set. Each answer is
    // written when it arrives, with the request's whole block of log lines, one request after
    // the other. It starts with one look-up in flight and widens by one after each success, up
    // to maxInFlight; after a failure, or when interrupted, it starts none and waits for those
    // in flight, and the first error leaves at the end.
    void consultaRecallInFlight(HttpExchangeSet& set, CycleReport& report);

    // Runs one statement on sdsAux; the dataset is closed again whether or not it raised.
    void executaAux(const std::string& pSql, std::vector<std::string> pParams);

    ActivityLog& log_;
    HttpConnector& http_;
    const MonotonicClock& clock_;
    std::atomic<bool> interrupted_{false};
    // The chassis whose last look-up or update failed, and when each is due again.
    RetryBackoff retries_;
};

}  // namespace svcw
