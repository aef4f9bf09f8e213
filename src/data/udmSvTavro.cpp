#include "data/udmSvTavro.h"

#include <exception>
#include <set>

#include "data/ConnectionProfiles.h"
#include "recall/UComum.h"

namespace svcw {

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

const std::string kSelectPendentes =
    std::string("select * from INT_CHAMADA_RECALL where ") + kCondicaoPendente;

}  // namespace

void TdmSvTavro::ConsultaRecall() {
    GravaMensagemLog("Iniciando Consulta na tabela de pendendentes.[INT_CHAMADA_RECALL]");
    // Chassis handled in this cycle. A request that is still pending after it was handled
    // (an empty flag where the database stores the empty text as NULL) is passed over until
    // the next cycle, and the pending requests behind it are taken in its place.
    std::set<std::string> tratados;
    std::string sChassi;
    do {
        if (OnCycleProgress) OnCycleProgress();
        sdsConsulta.Close();
        sdsConsulta.CommandText = kSelectPendentes;
        sdsConsulta.Params.clear();
        sdsConsulta.Open();
        sChassi.clear();
        bool achou = false;
        try {
            bool linha = sdsConsulta.HasRows();
            while (linha && !achou) {
                std::string dn = sdsConsulta.FieldAsString("NUMERO_DN");
                std::string chave = sdsConsulta.FieldAsString("CHAVE_ACESSO");
                std::string opcao = sdsConsulta.FieldAsString("NUM_OPCAO");
                std::string chassi = sdsConsulta.FieldAsString("CHASSI");
                if (tratados.count(chassi) != 0) {
                    linha = sdsConsulta.Next();
                    continue;
                }
                achou = true;
                mConsulta->setIdConcessionaria(std::move(dn));
                mConsulta->setIdChave(std::move(chave));
                mConsulta->setIdNumOpcao(std::move(opcao));
                sChassi = std::move(chassi);
            }
        } catch (...) {
            sdsConsulta.Close();
            throw;
        }
        if (achou) {
            sdsConsulta.Close();
            tratados.insert(sChassi);
            mConsulta->Consultar_Recall(sChassi);
        } else {
            GravaMensagemLog("Nenhuma Consulta pendente encontrada");
        }
        sdsConsulta.Close();
    } while (!sChassi.empty() && !pInterromperCiclo.load());
}

}  // namespace svcw
