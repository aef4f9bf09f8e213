#pragma once

// The data module: owner of the database connection, its two datasets, the recall query
// object and the activity-log settings. The process entry owns the one instance of a run.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/CycleReport.h"
#include "data/RetryBackoff.h"
#include "data/SqlConnection.h"
#include "data/SqlDataSet.h"
#include "recall/RecallDataPort.h"
#include "util/ActivityLog.h"
#include "util/MonotonicClock.h"

namespace svcw {

class HttpConnector;
class HttpExchangeSet;
class TConsultaRecall;
struct RecallSettings;

// The condition that makes a row of INT_CHAMADA_RECALL a pending request: the cycle selects by
// it and the preflight check counts by it.
inline constexpr const char* kPendingCondition = "STATUS_CONSISTENCIA is null";

// The data module hands itself to its recall query as the query's RecallDataPort.
class TdmSvTavro final : public RecallDataPort {
  public:
    // Creates the module with the connection closed and its stored settings, then runs
    // DataModuleCreate; the destructor runs DataModuleDestroy. The connection opens its
    // sessions through database, and the module writes log; the recall query's calls go through
    // the HTTP adapter http; the retry waits of failed requests are measured on clock. All four
    // outlive the module.
    TdmSvTavro(DatabaseDriver& database, ActivityLog& log, HttpConnector& http,
               const MonotonicClock& clock);
    ~TdmSvTavro();
    TdmSvTavro(const TdmSvTavro&) = delete;
    TdmSvTavro& operator=(const TdmSvTavro&) = delete;

    TSQLConnection sqlConexao;
    TSQLDataSet sdsConsulta{"sdsConsulta", sqlConexao};  // the select of pending requests
    TSQLDataSet sdsAux{"sdsAux", sqlConexao};            // every delete, insert and update

    // The recall query object, made by DataModuleCreate.
    std::unique_ptr<TConsultaRecall> mConsulta;

    // Activity log: full path of the log file and the log switch, both set by the service start.
    std::string DirLog;
    bool LogAtivo = false;

    // "Exception: " + message after a failed ConectaBanco, empty after a successful one.
    std::string sPbErroMsg;

    void DataModuleCreate(void* Sender);
    void DataModuleDestroy(void* Sender);

    // Applies the profile of the kind letter and opens the connection. Never throws for a
    // failed open: returns false and leaves the text in sPbErroMsg.
    bool ConectaBanco(const std::string& pBanco, const std::string& pHost,
                      const std::string& pDataBase, const std::string& pUsuario,
                      const std::string& pSenha);

    // One recall cycle over the pending requests; the first error ends it and leaves. A
    // request whose look-up or update failed is passed over until its retry is due, and one
    // without a chassis is never sent; the other requests are served meanwhile. With the
    // recall settings' maxInFlight above 1, up to that many look-ups are in flight at once
    // (see consultaRecallInFlight).
    void ConsultaRecall();
    // The same, filling report as it goes: what the cycle did and saw, also when an error
    // ends it (the error still leaves).
    void ConsultaRecall(CycleReport& report);

    // The settings read at a service start (or by /CHECK): the recall query's, and the bounds
    // of the database's waits for the connection's next open.
    void useSettings(const RecallSettings& recall, const DatabaseWaits& waits);

    // The HTTP adapter the module was made with (its idle connections are closed at the end of
    // a service run).
    HttpConnector& http() const { return http_; }

    // The waits before a failed request is tried again (short ones for tests).
    void setRetryDelays(RetryDelays pDelays) { retries_.setDelays(pDelays); }

    // Asks the cycle in progress to end after the request it is handling, so that a stop
    // waits for one request at most instead of for every pending one. The requests left
    // stay pending for the next run. Safe to call from another thread.
    void interruptCycle(bool interrupt) { interrupted_.store(interrupt); }

    // Called by ConsultaRecall, on its thread, before it looks for each request: the service
    // feeds its watchdog from here, so a long cycle that keeps moving is never taken for a
    // hung one.
    std::function<void()> OnCycleProgress;

    // Writes one time-stamped entry when the switch is on; loses it silently on failure.
    // Only a log path that is too long throws (EInOutError).
    void GravaMensagemLog(const std::string& pMensagem) override;
    void gravaMensagemLog(std::string_view prefix, std::string_view text) override;

    const Locale& logLocale() const override { return log_.locale(); }

    // The activity log the module writes, for the service object's start-failure line.
    ActivityLog& activityLog() { return log_; }

    // The cycle's statements (udmSvTavro_Recall.cpp): the select on sdsConsulta, the rest on
    // sdsAux.
    void readPendingRequests(const std::function<bool(const PendingRequest&)>& take) override;
    void deleteCampaigns(const std::string& chassi) override;
    void insertCampaign(const std::string& chassi, const CampaignRow& row) override;
    void markRequests(const std::string& chassi, const std::string& flag) override;

  private:
    // The body of ConsultaRecall.
    void cycle(CycleReport& report);
    // The cycle with several look-ups in flight, their exchanges run in set. Each answer is
    // written when it arrives, with the request's whole block of log lines, one request after
    // the other. It starts with one look-up in flight and widens by one after each success, up
    // to maxInFlight; after a failure, or when interrupted, it starts none and waits for those
    // in flight, and the first error leaves at the end.
    void consultaRecallInFlight(HttpExchangeSet& set, CycleReport& report);

    // Runs one statement on sdsAux; the dataset is closed again whether or not it raised.
    void ExecutaAux(const std::string& pSql, std::vector<std::string> pParams);

    ActivityLog& log_;
    HttpConnector& http_;
    const MonotonicClock& clock_;
    std::atomic<bool> interrupted_{false};
    // The chassis whose last look-up or update failed, and when each is due again.
    RetryBackoff retries_;
};

}  // namespace svcw
