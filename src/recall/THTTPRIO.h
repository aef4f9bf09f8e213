#pragma once

// The proxy object: carries the contract's operation (recall/ConsultaRecallBOU.h), as its
// interface description says, over HTTP or HTTPS through the HTTP port (recall/HttpPort.h), with
// its transport settings and its message events.

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "recall/ConsultaRecallBOU.h"
#include "recall/RecallTransport.h"
#include "recall/SoapInterface.h"

namespace svcw {

class HttpConnection;
class HttpConnector;
struct HttpOutcome;
struct HttpRequest;
struct HttpResponse;
struct WsdlOperation;

// Handlers get the operation's name and the message stream, positioned at its end. They may
// read it (after seeking to the start), rewind it, and change it (for instance with str());
// whatever the stream holds after the handler is what is sent or parsed.
using TBeforeExecuteEvent =
    std::function<void(const std::string& MethodName, std::stringstream& SOAPRequest)>;
using TAfterExecuteEvent =
    std::function<void(const std::string& MethodName, std::stringstream& SOAPResponse)>;

class THTTPRIO : public ConsultaRecallBO, public std::enable_shared_from_this<THTTPRIO> {
  public:
    // http opens the object's connection at its first exchange and must outlive the object;
    // contract is the description of the interface the object carries (ConsultaRecallInterface),
    // transport the object's first transport settings.
    THTTPRIO(HttpConnector& http, SoapInterfaceInfo contract, RecallTransportSettings transport);
    ~THTTPRIO() override;
    THTTPRIO(const THTTPRIO&) = delete;
    THTTPRIO& operator=(const THTTPRIO&) = delete;

    // Endpoint address. Setting it checks the scheme (http or https), forgets any description
    // location and lets the HTTP connection go (back to the idle connections); throws
    // ESOAPHTTPException "Invalid url '%s' - only supports 'http' and 'https' schemes".
    const std::string& URL() const { return url_; }
    void setURL(const std::string& url);

    // Description (WSDL) mode.
    const std::string& WSDLLocation() const { return wsdlLocation_; }
    void setWSDLLocation(const std::string& location);
    std::string Service;
    std::string Port;

    TBeforeExecuteEvent OnBeforeExecute;
    TAfterExecuteEvent OnAfterExecute;

    // Transport settings of this proxy object (those it was made with, until changed).
    RecallTransportSettings Transport;

    // The SOAPAction of the next call (set from the interface's description by the factory).
    const std::string& SOAPAction() const { return soapAction_; }

    ArrayOf_tns2_nillable_ConsultaRecallVO obterRecalls(FiltroTipoType filtroTipo,
                                                        const std::string& chassi_placa,
                                                        const std::string& flag_Recall_Campanha,
                                                        const std::string& concessionaria,
                                                        const std::string& usuario,
                                                        const std::string& chaveAcesso,
                                                        const std::string& numOpcao) override;

    // The same call in two halves, for a caller that runs several exchanges at once
    // (HttpExchangeSet) in place of the object's own connection: beginObterRecalls writes the
    // request, raises OnBeforeExecute and returns the exchange to send; endObterRecalls takes
    // how that exchange ended and does what obterRecalls does with it (the same errors, then
    // OnAfterExecute and the reading of the answer). One call at a time per object.
    HttpRequest beginObterRecalls(FiltroTipoType filtroTipo, const std::string& chassi_placa,
                                  const std::string& flag_Recall_Campanha,
                                  const std::string& concessionaria, const std::string& usuario,
                                  const std::string& chaveAcesso, const std::string& numOpcao);
    ArrayOf_tns2_nillable_ConsultaRecallVO endObterRecalls(HttpOutcome outcome);

    // Obtains the interface (fails with "Interface not supported" when the object's description
    // is not that of ConsultaRecallBO) and takes its SOAPAction. The proxy must be owned by a
    // shared_ptr.
    ConsultaRecallBOPtr AsConsultaRecallBO();

  private:
    HttpResponse send(const HttpRequest& request, const std::string& errorSuffix);
    // The body of an accepted response; refuses a status or content type with its error.
    std::string acceptedBody(HttpResponse response);
    ArrayOf_tns2_nillable_ConsultaRecallVO readAnswer(std::string body);
    [[noreturn]] void refuseStatus(const HttpResponse& response, const std::string& address);
    std::string endpointForCall(std::string& soapAction, std::string& wrapperNamespace);
    void dropConnection();
    void releaseConnection();

    const SoapInterfaceInfo& supportedContract() const;

    HttpConnector& http_;
    SoapInterfaceInfo contract_;
    std::string url_;
    std::string wsdlLocation_;
    std::string soapAction_;
    std::unique_ptr<HttpConnection> connection_;
    std::unique_ptr<WsdlOperation> wsdlEndpoint_;  // read from the description at the first call
    // The endpoint and SOAPAction of the call under way, for its errors.
    std::string callEndpoint_;
    std::string callSoapAction_;
};

}  // namespace svcw
