#pragma once

// The recall query: the parameters of one look-up of the manufacturer's web service, the call
// itself with the capture of the messages exchanged, and the writing of the result into the
// database through the data module's RecallDataPort.

#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "recall/ConsultaRecallBOU.h"
#include "recall/HttpPort.h"
#include "recall/RecallDataPort.h"
#include "recall/RecallSettings.h"

namespace svcw {

// One look-up among several in flight at once: the request it serves, its proxy object, the
// exchange to send and the request message captured when it was written (or the error that
// kept it from being written).
struct RecallLookup {
    PendingRequest request;
    std::shared_ptr<THTTPRIO> rio;
    std::optional<HttpRequest> exchange;
    std::string xmlGerado;
    std::exception_ptr error;
};

class TConsultaRecall {
  public:
    // data (the data module) and http (the HTTP adapter of each call's proxy object) must
    // outlive the query; settings are those of every call (the endpoint is idEndWeb's start).
    TConsultaRecall(RecallDataPort& data, HttpConnector& http, RecallSettings settings = {});
    virtual ~TConsultaRecall();
    TConsultaRecall(const TConsultaRecall&) = delete;
    TConsultaRecall& operator=(const TConsultaRecall&) = delete;

    // Queries the web service for the chassis and writes the result into the database;
    // returns the captured request text. A failed call raises its error and writes nothing;
    // a failed statement raises its error and leaves what the statements before it did.
    std::string Consultar_Recall(const std::string& pChassi);
    // Queries the web service without touching the database; returns the captured request.
    std::string Retorna_XML(const std::string& pChassi);

    const std::string& idComando() const { return pidComando; }
    void setIdComando(std::string v) { pidComando = std::move(v); }
    const std::string& idFlag() const { return pidFlag; }
    void setIdFlag(std::string v) { pidFlag = std::move(v); }
    const std::string& idConcessionaria() const { return pidConcessionaria; }
    void setIdConcessionaria(std::string v) { pidConcessionaria = std::move(v); }
    const std::string& idUsuario() const { return pidUsuario; }
    void setIdUsuario(std::string v) { pidUsuario = std::move(v); }
    const std::string& idChave() const { return pidChave; }
    void setIdChave(std::string v) { pidChave = std::move(v); }
    const std::string& idNumOpcao() const { return pidNumOpcao; }
    void setIdNumOpcao(std::string v) { pidNumOpcao = std::move(v); }
    // Several look-ups at once (maxInFlight above 1). openExchangeSet gives the set their
    // exchanges run in (nullptr when the HTTP adapter runs one at a time). beginLookup writes
    // the request of a pending request and never throws: a failure is kept in the look-up.
    // endLookup, once its exchange has ended (outcome std::nullopt when it was never sent),
    // writes the look-up's whole block of log lines and its result as Consultar_Recall does,
    // and raises the same errors; the query's parameters and XMLGerado are then the look-up's.
    std::size_t maxInFlight() const { return maxInFlight_; }
    std::unique_ptr<HttpExchangeSet> openExchangeSet();
    std::unique_ptr<RecallLookup> beginLookup(PendingRequest request);
    void endLookup(RecallLookup& lookup, std::optional<HttpOutcome> outcome);

    const std::string& idEndWeb() const { return pidEndWeb; }
    void setIdEndWeb(std::string v) { pidEndWeb = std::move(v); }

    // Request message of the running or last query, as captured: the bytes of the wire (the
    // log reads them in its code page when it writes them).
    std::string XMLGerado;
    // Response message of the last query that received one, as captured, the same way.
    std::string XMLSaida;

  private:
    std::string ExecutaConsulta(const std::string& pChassi, bool pApenasXML);
    void AtualizaBanco(const std::string& pChassi);
    void GravaCampanha(int position);
    void CapturaXMLEnvio(const std::string& MethodName, std::stringstream& SOAPRequest);
    void CapturaXMLRetorno(const std::string& MethodName, std::stringstream& SOAPResponse);

    RecallDataPort& data_;
    HttpConnector& http_;
    SoapInterfaceInfo contract_;
    RecallTransportSettings transport_;
    std::size_t maxInFlight_ = 1;
    ArrayOf_tns2_nillable_ConsultaRecallVO ObjSaiRecall;
    bool bPvApenasXML = false;
    std::string pidComando = "null";
    std::string pidFlag = "X";
    std::string pidConcessionaria;
    std::string pidUsuario = "IHSWSDL";
    std::string pidChave;
    std::string pidNumOpcao;
    std::string pidEndWeb;
    // Chassis of the running AtualizaBanco, for GravaCampanha.
    std::string currentChassi_;
};

}  // namespace svcw
