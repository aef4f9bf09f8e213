#pragma once

// The service object: reads the settings at start, connects the database, paces the recall
// cycles with its timer and closes down on stop. The service run owns the one instance (see
// ServiceRun.h); the host calls its handlers.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/DatabasePort.h"
#include "recall/RecallSettings.h"
#include "service/HealthReporting.h"
#include "service/ServicePorts.h"
#include "service/TTimer.h"
#include "util/ActivityLog.h"
#include "util/PathConventions.h"

namespace svcw {

// The service's name, display name and description as the service manager knows them.
inline constexpr const char* kServiceName = "SrvTavro";
inline constexpr const char* kServiceDisplayName = "Serviço de Consulta Recall Tavro";
inline constexpr const char* kServiceDescription =
    "Executa chamadas a WebServices Tavro para integração ao DMS.";

inline constexpr std::chrono::milliseconds kCleanCycleInterval{3000};
inline constexpr std::chrono::milliseconds kFailedCycleInterval{6000};

// Every setting of a run as the start reads them, in one value (password included: hold it in
// memory only). The start makes the run's data module with them.
struct ServiceSettings {
    std::string Banco;
    std::string Host;      // the part of "Database" before its first colon, if it has one
    std::string Database;  // the part after it, or the whole setting
    std::string Usuario;
    std::string Senha;
    std::string DirLog;  // full path of the log file
    bool LogAtivo = false;
    RecallSettings recall;  // the recall query's: EndWeb, the namespaces, CAFile, time-outs
    DatabaseWaits waits;    // the connection's: BusyTimeoutMs, LockTimeoutSec, QueryTimeoutSec
    HealthSettings health;  // the health reporting's: AlertAfterSec, MetricsDir
    // The lines the start logs about a wait, a MaxInFlight and a health setting that gave their
    // defaults; none or empty when they did not.
    std::vector<std::string> waitFaults;
    std::optional<std::string> maxInFlightProblem;
    std::string healthComplaint;
};

// Reads Banco, Database, Usuario, Senha, DirLog and LogAtivo into c, in that order, then the
// recall settings, the database's waits and the health settings, with the catalogue's defaults;
// shared by the start and the preflight check so both see the same values. A read that throws
// leaves the values read before it in c.
void readServiceSettings(SettingsReader& settings, ServiceSettings& c);

class TSrvTavro {
  public:
    // At each start the settings are read from settings and the run's data module, with its
    // activity log, is made with them by dataModules. A failed start leaves its line through a
    // log over logOutlets made with the settings read so far (its start-failure file).
    TSrvTavro(SettingsReader& settings, DataModuleMaker& dataModules, LogOutlets logOutlets,
              TTimer& timer);
    TSrvTavro(const TSrvTavro&) = delete;
    TSrvTavro& operator=(const TSrvTavro&) = delete;

    std::string GBanco;
    std::string GDatabase;
    std::string GHost;
    std::string GUsuario;
    std::string GSenha;  // held in memory only, never logged
    std::string DirLog;  // full path of the log file
    bool LogAtivo = false;

    SettingsReader& MRegistro;
    TTimer& tmrVerifica;

    // Leaves Started false when the start failed.
    void ServiceStart(bool& Started);
    // Leaves Stopped false when the stop failed; the host calls it only between cycles.
    void ServiceStop(bool& Stopped);
    // One cycle, then re-arm.
    void tmrVerificaTimer();
    // Lets a stop end the cycle in progress after its current request (see TdmSvTavro).
    void interruptCycle(bool interrupt) {
        if (dm_ != nullptr) dm_->interruptCycle(interrupt);
    }
    // The four-line settings summary, without the password.
    std::string ResumoConfiguracao() const;

  private:
    DataModuleMaker& dataModules_;
    // The data module of the last start; none before the first.
    ServiceDataModule* dm_ = nullptr;
    LogOutlets logOutlets_;
};

}  // namespace svcw
