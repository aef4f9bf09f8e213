// Every statement of the recall cycle, behind RecallDataPort.

#include "data/udmSvTavro.h"

namespace svcw {
namespace {

const std::string kSelectPending =
    std::string("select * from INT_CHAMADA_RECALL where ") + kPendingCondition;

}  // namespace

void TdmSvTavro::readPendingRequests(const std::function<bool(const PendingRequest&)>& take) {
    sdsConsulta.Close();
    sdsConsulta.CommandText = kSelectPending;
    sdsConsulta.Params.clear();
    sdsConsulta.Open();
    try {
        for (bool row = sdsConsulta.HasRows(); row; row = sdsConsulta.Next()) {
            PendingRequest r;
            r.numeroDn = sdsConsulta.FieldAsString("NUMERO_DN");
            r.chaveAcesso = sdsConsulta.FieldAsString("CHAVE_ACESSO");
            r.numOpcao = sdsConsulta.FieldAsString("NUM_OPCAO");
            r.chassi = sdsConsulta.FieldAsString("CHASSI");
            if (take(r)) break;
        }
    } catch (...) {
        sdsConsulta.Close();
        throw;
    }
    sdsConsulta.Close();
}

void TdmSvTavro::deleteCampaigns(const std::string& chassi) {
    ExecutaAux("delete from INT_RECALL_VEICULO where CHASSI = :chassi", {chassi});
}

void TdmSvTavro::insertCampaign(const std::string& chassi, const CampaignRow& row) {
    if (row.status.empty()) {
        ExecutaAux(
            "insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA, DESCR_CAMPANHA) values "
            "(:chassi,:grupo,:frase)",
            {chassi, row.campanha, row.descrCampanha});
    } else {
        ExecutaAux(
            "insert into INT_RECALL_VEICULO (CHASSI,CAMPANHA,DESCR_CAMPANHA,STATUS) "
            "values (:chassi,:grupo,:frase,:status)",
            {chassi, row.campanha, row.descrCampanha, row.status});
    }
}

void TdmSvTavro::markRequests(const std::string& chassi, const std::string& flag) {
    ExecutaAux("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = :flag where CHASSI = :chassi",
               {flag, chassi});
}

void TdmSvTavro::ExecutaAux(const std::string& pSql, std::vector<std::string> pParams) {
    try {
        sdsAux.Close();
        sdsAux.CommandText = pSql;
        sdsAux.Params = std::move(pParams);
        sdsAux.ExecSQL();
    } catch (...) {
        sdsAux.Close();
        throw;
    }
    sdsAux.Close();
}

}  // namespace svcw
