#include "service/ProcessBindings.h"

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
    CycleReport report;
    try {
        dm_.ConsultaRecall(report);
    } catch (...) {
        cycles_.cycleEnded(report);
        throw;
    }
    cycles_.cycleEnded(report);
}

void DataModuleBinding::GravaMensagemLog(const std::string& pMensagem) {
    dm_.GravaMensagemLog(pMensagem);
}

}  // namespace svcw
