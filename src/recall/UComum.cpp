#include "recall/UComum.h"

#include <memory>

#include "recall/THTTPRIO.h"
#include "util/Text.h"

namespace svcw {
namespace {

// Removes every character with a code at most U+0020 at both ends (controls as well as
// blanks), not only the blanks that util/Text.h's trim takes.
std::string trimControlsAndSpaces(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
    return s.substr(b, e - b);
}

// The whole content of a message stream, which is left at position 0.
std::string wholeStream(std::stringstream& stream) {
    stream.clear();
    stream.seekg(0);
    std::ostringstream copy;
    copy << stream.rdbuf();
    stream.clear();
    stream.seekg(0);
    stream.seekp(0);
    return copy.str();
}

}  // namespace

TConsultaRecall::TConsultaRecall(RecallDataPort& data, HttpConnector& http, RecallSettings settings)
    : data_(data),
      http_(http),
      contract_(std::move(settings.contract)),
      transport_(std::move(settings.transport)),
      maxInFlight_(settings.maxInFlight),
      pidEndWeb(std::move(settings.endWeb)) {}

TConsultaRecall::~TConsultaRecall() = default;

std::string TConsultaRecall::Consultar_Recall(const std::string& pChassi) {
    return ExecutaConsulta(pChassi, false);
}

std::string TConsultaRecall::Retorna_XML(const std::string& pChassi) {
    return ExecutaConsulta(pChassi, true);
}

std::string TConsultaRecall::ExecutaConsulta(const std::string& pChassi, bool pApenasXML) {
    data_.GravaMensagemLog("Preparando Consulta para o chassi " + pChassi);
    XMLGerado.clear();
    ObjSaiRecall.clear();
    bPvApenasXML = pApenasXML;

    auto rio = std::make_shared<THTTPRIO>(http_, contract_, transport_);
    rio->OnBeforeExecute = [this](const std::string& m, std::stringstream& s) {
        CapturaXMLEnvio(m, s);
    };
    rio->OnAfterExecute = [this](const std::string& m, std::stringstream& s) {
        CapturaXMLRetorno(m, s);
    };
    ConsultaRecallBOPtr service = CriaProxyConsultaRecall(false, pidEndWeb, rio);
    rio.reset();

    try {
        ObjSaiRecall = service->obterRecalls(FiltroTipoType::C, pChassi, pidFlag, pidConcessionaria,
                                             pidUsuario, pidChave, pidNumOpcao);
    } catch (...) {
        // A failed call is no answer: the chassis's campaigns and its request stay as they
        // are, so a blip never turns a vehicle's recalls into "no recall".
        ObjSaiRecall.clear();
        service.reset();
        throw;
    }
    data_.GravaMensagemLog("Consultou WebService");
    std::string result = XMLGerado;
    if (!bPvApenasXML) AtualizaBanco(pChassi);
    service.reset();
    return result;
}

std::unique_ptr<HttpExchangeSet> TConsultaRecall::openExchangeSet() {
    return http_.openSet(transport_, maxInFlight_);
}

std::unique_ptr<RecallLookup> TConsultaRecall::beginLookup(PendingRequest request) {
    auto lookup = std::make_unique<RecallLookup>();
    lookup->request = std::move(request);
    try {
        const PendingRequest& r = lookup->request;
        auto rio = std::make_shared<THTTPRIO>(http_, contract_, transport_);
        rio->OnBeforeExecute = [l = lookup.get()](const std::string&, std::stringstream& s) {
            l->xmlGerado = wholeStream(s);
        };
        ConsultaRecallBOPtr service = CriaProxyConsultaRecall(false, pidEndWeb, rio);
        lookup->exchange = rio->beginObterRecalls(FiltroTipoType::C, r.chassi, pidFlag, r.numeroDn,
                                                  pidUsuario, r.chaveAcesso, r.numOpcao);
        lookup->rio = std::move(rio);
    } catch (...) {
        lookup->error = std::current_exception();
    }
    return lookup;
}

void TConsultaRecall::endLookup(RecallLookup& lookup, std::optional<HttpOutcome> outcome) {
    const std::string& chassi = lookup.request.chassi;
    data_.GravaMensagemLog("Preparando Consulta para o chassi " + chassi);
    pidConcessionaria = lookup.request.numeroDn;
    pidChave = lookup.request.chaveAcesso;
    pidNumOpcao = lookup.request.numOpcao;
    XMLGerado = std::move(lookup.xmlGerado);
    ObjSaiRecall.clear();
    bPvApenasXML = false;
    if (lookup.error) std::rethrow_exception(lookup.error);
    if (!outcome || !lookup.rio)
        throw ESoapError("the look-up of chassis " + chassi + " was never sent");
    std::shared_ptr<THTTPRIO> rio = std::move(lookup.rio);
    rio->OnAfterExecute = [this](const std::string& m, std::stringstream& s) {
        CapturaXMLRetorno(m, s);
    };
    try {
        ObjSaiRecall = rio->endObterRecalls(std::move(*outcome));
    } catch (...) {
        ObjSaiRecall.clear();
        throw;
    }
    data_.GravaMensagemLog("Consultou WebService");
    AtualizaBanco(chassi);
}

void TConsultaRecall::AtualizaBanco(const std::string& pChassi) {
    data_.GravaMensagemLog("preparabndo Atualização");
    data_.deleteCampaigns(pChassi);
    data_.GravaMensagemLog("Limpou dados anteriores");
    currentChassi_ = pChassi;
    if (!ObjSaiRecall.empty()) {
        data_.GravaMensagemLog("Obteve Retorno");
        for (std::size_t i = 0; i < ObjSaiRecall.size(); ++i) GravaCampanha(static_cast<int>(i));
    }
    // An absent (nil) first element carries no flag: the empty text, as for an empty list.
    std::string flag;
    if (!ObjSaiRecall.empty() && ObjSaiRecall.front().has_value())
        flag = ObjSaiRecall.front()->flagRetorno();
    data_.markRequests(pChassi, flag);
}

void TConsultaRecall::GravaCampanha(int position) {
    const auto& campaign = ObjSaiRecall[static_cast<std::size_t>(position)];
    // An absent (nil) element is no campaign: nothing is logged or written, and the
    // positions of the elements after it keep counting.
    if (!campaign.has_value()) return;
    std::string grupo = trimControlsAndSpaces(campaign->grupo());
    const std::string frase = trimControlsAndSpaces(campaign->frase());
    const std::string status(firstUtf8Character(trimControlsAndSpaces(campaign->status())));
    if (grupo.empty()) grupo = "SGRUPO" + std::to_string(position);
    data_.GravaMensagemLog("Preparando para atualizar. Campanha [" + grupo + "]. Frase [" + frase +
                           "]. Status [" + status + "]");
    if (currentChassi_.empty()) return;
    data_.insertCampaign(currentChassi_, CampaignRow{grupo, frase, status});
}

void TConsultaRecall::CapturaXMLEnvio(const std::string& /*MethodName*/,
                                      std::stringstream& SOAPRequest) {
    XMLGerado = wholeStream(SOAPRequest);
}

void TConsultaRecall::CapturaXMLRetorno(const std::string& /*MethodName*/,
                                        std::stringstream& SOAPResponse) {
    // Read in place: an answer may be large, and its one copy kept here is all it costs.
    XMLSaida = SOAPResponse.view();
    SOAPResponse.clear();
    SOAPResponse.seekg(0);
    SOAPResponse.seekp(0);
    data_.logCapturedMessage("xml de Retorno: ", XMLSaida);
}

}  // namespace svcw
