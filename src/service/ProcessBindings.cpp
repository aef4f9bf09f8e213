#include "service/ProcessBindings.h"

#include <charconv>

#include "recall/ConsultaRecallBOU.h"
#include "recall/RecallTransport.h"
#include "recall/UComum.h"

namespace svcw {

void DataModuleBinding::closeConnection() {
    dm_.sqlConexao.Close();
}

void DataModuleBinding::setLog(const std::string& dirLog, bool logAtivo) {
    dm_.DirLog = dirLog;
    dm_.LogAtivo = logAtivo;
}

bool DataModuleBinding::ConectaBanco(const std::string& pBanco, const std::string& pHost,
                                     const std::string& pDataBase, const std::string& pUsuario,
                                     const std::string& pSenha) {
    return dm_.ConectaBanco(pBanco, pHost, pDataBase, pUsuario, pSenha);
}

void DataModuleBinding::ConsultaRecall() {
    dm_.ConsultaRecall();
}

void DataModuleBinding::GravaMensagemLog(const std::string& pMensagem) {
    dm_.GravaMensagemLog(pMensagem);
}

namespace {

// A whole number of milliseconds of at least `least`, or nothing.
std::optional<std::chrono::milliseconds> milliseconds(const std::string& text,
                                                      long long least = 1) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < least) return std::nullopt;
    return std::chrono::milliseconds(value);
}

}  // namespace

void applyWebSettings(SettingsReader& settings, TdmSvTavro& dm) {
    std::string endWeb = settings.ReadString("EndWeb", "");
    if (!endWeb.empty() && dm.mConsulta) dm.mConsulta->setIdEndWeb(endWeb);

    std::string bo = settings.ReadString("RecallBoNamespace", "");
    std::string vo = settings.ReadString("RecallVoNamespace", "");
    if (!bo.empty() || !vo.empty()) {
        RegisterConsultaRecallBO(bo.empty() ? std::string(kDefaultRecallBoNamespace) : bo,
                                 vo.empty() ? std::string(kDefaultRecallVoNamespace) : vo);
    }

    RecallTransportSettings transport = DefaultRecallTransport();
    transport.caFile = settings.ReadString("CAFile", transport.caFile);
    if (auto ms = milliseconds(settings.ReadString("ConnectTimeoutMs", ""))) {
        transport.connectTimeout = *ms;
    }
    if (auto ms = milliseconds(settings.ReadString("StallTimeoutMs", ""))) {
        transport.stallTimeout = *ms;
    }
    if (auto ms = milliseconds(settings.ReadString("TotalTimeoutMs", ""))) {
        transport.totalTimeout = *ms;
    }
    // 0 keeps no connection between queries.
    if (auto ms = milliseconds(settings.ReadString("IdleConnectionMs", ""), 0)) {
        transport.idleConnection = *ms;
    }
    SetDefaultRecallTransport(transport);
}

void applyDatabaseSettings(SettingsReader& settings, TdmSvTavro& dm) {
    DatabaseWaits& waits = dm.sqlConexao.Waits;
    if (auto ms = milliseconds(settings.ReadString("BusyTimeoutMs", ""))) waits.busyTimeout = *ms;
    // The other two are whole seconds: the drivers count them so.
    if (auto n = milliseconds(settings.ReadString("LockTimeoutSec", ""))) {
        waits.lockTimeout = std::chrono::seconds(n->count());
    }
    if (auto n = milliseconds(settings.ReadString("QueryTimeoutSec", ""))) {
        waits.queryTimeout = std::chrono::seconds(n->count());
    }
}

}  // namespace svcw
