/*
 * Forwards the service's calls to the data module, hands the observer a report after each recall
 * cycle, and builds a fresh log, module and binding for a run.
 */
#include "service/ProcessBindings.h"

namespace svcw {

void DataModuleBinding::closeConnection() {
    dm_.closeConnection();
}

bool DataModuleBinding::ConectaBanco(const std::string& pBanco, const std::string& pHost,
                                     const std::string& pDataBase, const std::string& pUsuario,
                                     const std::string& pSenha) {
    return dm_.ConectaBanco(pBanco, pHost, pDataBase, pUsuario, pSenha);
}

void DataModuleBinding::ConsultaRecall() {
    CycleReport report;
    try {
        dm_.ConsultaRecall(report);
    } catch (...) {
        // A cycle that throws still delivers its report, with whatever was filled in before the
        // throw.
        cycles_.cycleEnded(report);
        throw;
    }
    cycles_.cycleEnded(report);
}

void DataModuleBinding::GravaMensagemLog(const std::string& pMensagem) {
    dm_.GravaMensagemLog(pMensagem);
}

}  // namespace svcw

namespace svcw {

DataModuleSettings dataModuleSettings(const ServiceSettings& c) {
    DataModuleSettings s;
    s.recall = c.recall;
    s.waits = c.waits;
    return s;
}

ServiceDataModule& RunDataModules::make(const ServiceSettings& settings) {
    // Users go before what they refer to: binding, then module, and only then is the old log
    // replaced. A reference returned by an earlier call is dangling from here on.
    binding_.reset();
    dm_.reset();
    log_ = std::make_unique<ActivityLog>(adapters_.log, settings.DirLog, settings.LogAtivo);
    dm_ = std::make_unique<TdmSvTavro>(adapters_.database, *log_, adapters_.http, clock_,
                                       dataModuleSettings(settings), onCycleProgress_);
    binding_ = std::make_unique<DataModuleBinding>(*dm_, cycles_);
    return *binding_;
}

}  // namespace svcw
