// Every statement of the recall cycle, behind RecallDataPort.

#include "data/udmSvTavro.h"

namespace svcw {
namespace {

const std::string kSelectPending =
    std::string("select * from INT_CHAMADA_RECALL where ") + kPendingCondition;

}  // namespace

// Hands each pending row to take while sdsConsulta is still open, so take must not use that
// dataset itself. The update, insert and delete methods below run on sdsAux and leave this cursor
// alone.
void TdmSvTavro::readPendingRequests(const std::function<bool(const PendingRequest&)>& take) {
    sdsConsulta.close();
    sdsConsulta.CommandText = kSelectPending;
    sdsConsulta.Params.clear();
    sdsConsulta.open();
    try {
        for (bool row = sdsConsulta.hasRows(); row; row = sdsConsulta.next()) {
            PendingRequest r;
            r.numeroDn = sdsConsulta.fieldAsString("NUMERO_DN");
            r.chaveAcesso = sdsConsulta.fieldAsString("CHAVE_ACESSO");
            r.numOpcao = sdsConsulta.fieldAsString("NUM_OPCAO");
            r.chassi = sdsConsulta.fieldAsString("CHASSI");
            // A true result ends the read early; the remaining rows are not fetched.
            if (take(r)) break;
        }
    } catch (...) {
        // An exception from take or from a field read also has to close the cursor before it goes
        // on to the caller.
        sdsConsulta.close();
        throw;
    }
    sdsConsulta.close();
}

void TdmSvTavro::deleteCampaigns(const std::string& chassi) {
    executaAux("delete from INT_RECALL_VEICULO where CHASSI = :chassi", {chassi});
}

// With an empty status the STATUS column is left out, so the database applies its own default
// instead of storing an empty string.
void TdmSvTavro::insertCampaign(const std::string& chassi, const CampaignRow& row) {
    if (row.status.empty()) {
        executaAux(
            "insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA, DESCR_CAMPANHA) values "
            "(:chassi,:grupo,:frase)",
            {chassi, row.campanha, row.descrCampanha});
    } else {
        executaAux(
            "insert into INT_RECALL_VEICULO (CHASSI,CAMPANHA,DESCR_CAMPANHA,STATUS) "
            "values (:chassi,:grupo,:frase,:status)",
            {chassi, row.campanha, row.descrCampanha, row.status});
    }
}

// Sets the flag on every request row of the chassis, not just one request.
void TdmSvTavro::markRequests(const std::string& chassi, const std::string& flag) {
    executaAux("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = :flag where CHASSI = :chassi",
               {flag, chassi});
}

// Values follow the order of the markers in the SQL: markRequests passes flag before chassi
// because :flag comes first.
void TdmSvTavro::executaAux(const std::string& pSql, std::vector<std::string> pParams) {
    try {
        sdsAux.close();
        sdsAux.CommandText = pSql;
        sdsAux.Params = std::move(pParams);
        sdsAux.execSql();
    } catch (...) {
        sdsAux.close();
        throw;
    }
    sdsAux.close();
}

}  // namespace svcw
