#pragma once

// Client side of the manufacturer's recall web service: the operation obterRecalls (SOAP 1.1,
// document style) and the proxy object that carries it over HTTP or HTTPS.
//
// Typical use (one proxy object per query):
//
//     auto rio = std::make_shared<svcw::THTTPRIO>();
//     rio->OnBeforeExecute = [&](const std::string& method, std::stringstream& request) {...};
//     rio->OnAfterExecute = [&](const std::string& method, std::stringstream& response) {...};
//     svcw::ConsultaRecallBOPtr bo = svcw::CriaProxyConsultaRecall(false, endpoint, rio);
//     rio.reset();  // the interface reference now keeps the proxy object alive
//     svcw::ArrayOf_tns2_nillable_ConsultaRecallVO list = bo->obterRecalls(...);
//
// Every failure is thrown as an exception derived from svcw::ESoapError (a std::runtime_error)
// whose what() is the exact message of the failure.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace svcw {

class HttpConnection;
struct HttpRequest;
struct HttpResponse;
struct WsdlOperation;

// ---------------------------------------------------------------------------------------------
// Contract types

enum class FiltroTipoType { C, P };

// The value's name as written on the wire: "C" or "P".
std::string_view FiltroTipoTypeName(FiltroTipoType value);

// One recall campaign as the web service returns it; every field is empty after construction.
class ConsultaRecallVO {
  public:
    const std::string& frase() const { return Ffrase; }
    const std::string& qtdLinhas() const { return FqtdLinhas; }
    const std::string& tipo() const { return Ftipo; }
    const std::string& status() const { return Fstatus; }
    const std::string& grupo() const { return Fgrupo; }
    const std::string& dsRetorno() const { return FdsRetorno; }
    const std::string& flagRetorno() const { return FflagRetorno; }

    void setFrase(std::string v) { Ffrase = std::move(v); }
    void setQtdLinhas(std::string v) { FqtdLinhas = std::move(v); }
    void setTipo(std::string v) { Ftipo = std::move(v); }
    void setStatus(std::string v) { Fstatus = std::move(v); }
    void setGrupo(std::string v) { Fgrupo = std::move(v); }
    void setDsRetorno(std::string v) { FdsRetorno = std::move(v); }
    void setFlagRetorno(std::string v) { FflagRetorno = std::move(v); }

    friend bool operator==(const ConsultaRecallVO&, const ConsultaRecallVO&) = default;

  private:
    std::string Ffrase;
    std::string FqtdLinhas;
    std::string Ftipo;
    std::string Fstatus;
    std::string Fgrupo;
    std::string FdsRetorno;
    std::string FflagRetorno;
};

// The returned list, in document order. An entry the service sent as nil is std::nullopt.
// The list and its records belong to the caller.
using ArrayOf_tns2_nillable_ConsultaRecallVO = std::vector<std::optional<ConsultaRecallVO>>;

// The web-service interface. Parameters are inputs, in this order.
class ConsultaRecallBO {
  public:
    virtual ~ConsultaRecallBO() = default;
    virtual ArrayOf_tns2_nillable_ConsultaRecallVO obterRecalls(
        FiltroTipoType filtroTipo, const std::string& chassi_placa,
        const std::string& flag_Recall_Campanha, const std::string& concessionaria,
        const std::string& usuario, const std::string& chaveAcesso,
        const std::string& numOpcao) = 0;
};

// A reference to the interface; the proxy object behind it lives as long as one exists.
using ConsultaRecallBOPtr = std::shared_ptr<ConsultaRecallBO>;

// ---------------------------------------------------------------------------------------------
// Contract metadata

// Namespaces of the contract; a deployment may override them (settings RecallBoNamespace and
// RecallVoNamespace).
inline constexpr std::string_view kDefaultRecallBoNamespace = "http://bo.recall.tavro.svcw";
inline constexpr std::string_view kDefaultRecallVoNamespace = "http://vo.recall.tavro.svcw";

// Registers the interface, its operation and its types once at program start, before any call.
// Calling it again replaces the registration (tests use this to change the namespaces).
void RegisterConsultaRecallBO(
    std::string recallBoNamespace = std::string(kDefaultRecallBoNamespace),
    std::string recallVoNamespace = std::string(kDefaultRecallVoNamespace));

// Removes the registration again (tests of "Interface not supported").
void UnregisterConsultaRecallBO();

// ---------------------------------------------------------------------------------------------
// Errors

class ESoapError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// HTTP-layer failures, refused status codes and content types, invalid URLs. StatusCode is the
// HTTP layer's error code or the HTTP status code (0 where there is none).
class ESOAPHTTPException : public ESoapError {
  public:
    ESOAPHTTPException(const std::string& message, int statusCode)
        : ESoapError(message), StatusCode(statusCode) {}
    int StatusCode;
};

// A SOAP fault sent by the peer.
class ERemotableException : public ESoapError {
  public:
    ERemotableException(const std::string& message, std::string faultCode, std::string faultActor,
                        std::string faultDetail)
        : ESoapError(message),
          FaultCode(std::move(faultCode)),
          FaultActor(std::move(faultActor)),
          FaultDetail(std::move(faultDetail)) {}
    std::string FaultCode;
    std::string FaultActor;
    std::string FaultDetail;
};

// A response body that is not well-formed XML.
class EDOMParseError : public ESoapError {
  public:
    using ESoapError::ESoapError;
};

// ---------------------------------------------------------------------------------------------
// Transport settings

// How the proxy objects reach the peer. The service fills one from its settings at start and
// hands it to SetDefaultRecallTransport; a proxy object copies the default when it is created.
// Proxy objects with equal settings share the kept-alive connections to the same peer.
struct RecallTransportSettings {
    std::string caFile;                                // extra PEM trust bundle, "" for none
    std::chrono::milliseconds connectTimeout{30'000};  // time to set up TCP and TLS
    std::chrono::milliseconds stallTimeout{60'000};    // abort when no byte moves this long
    std::chrono::milliseconds totalTimeout{90'000};    // bound of one whole exchange
    // How long an idle connection is kept for the next proxy object; 0 closes it with its
    // proxy object. Below the 5 s keep-alive of common servers, above the 3 s between cycles.
    std::chrono::milliseconds idleConnection{4'000};
    std::size_t maxResponseBytes = 64U * 1024U * 1024U;  // body cap, checked while receiving
    long maxRedirects = 5;                               // http(s) only, never https -> http
    std::string userAgent = "SvcWSTavro/1.0";

    bool operator==(const RecallTransportSettings&) const = default;
};

void SetDefaultRecallTransport(const RecallTransportSettings& settings);
RecallTransportSettings DefaultRecallTransport();

// ---------------------------------------------------------------------------------------------
// The proxy object

// Handlers get the operation's name and the message stream, positioned at its end. They may
// read it (after seeking to the start), rewind it, and change it (for instance with str());
// whatever the stream holds after the handler is what is sent or parsed.
using TBeforeExecuteEvent =
    std::function<void(const std::string& MethodName, std::stringstream& SOAPRequest)>;
using TAfterExecuteEvent =
    std::function<void(const std::string& MethodName, std::stringstream& SOAPResponse)>;

class THTTPRIO : public ConsultaRecallBO, public std::enable_shared_from_this<THTTPRIO> {
  public:
    THTTPRIO();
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

    // Transport settings of this proxy object (a copy of the default at creation).
    RecallTransportSettings Transport;

    // The SOAPAction of the next call (set from the interface's registration by the factory).
    const std::string& SOAPAction() const { return soapAction_; }

    ArrayOf_tns2_nillable_ConsultaRecallVO obterRecalls(FiltroTipoType filtroTipo,
                                                        const std::string& chassi_placa,
                                                        const std::string& flag_Recall_Campanha,
                                                        const std::string& concessionaria,
                                                        const std::string& usuario,
                                                        const std::string& chaveAcesso,
                                                        const std::string& numOpcao) override;

    // Obtains the interface (fails with "Interface not supported" when it is not registered)
    // and takes its message options and SOAPAction. The proxy must be owned by a shared_ptr.
    ConsultaRecallBOPtr AsConsultaRecallBO();

  private:
    std::string exchange(const std::string& endpoint, const std::string& soapAction,
                         const std::string& body);
    HttpResponse send(const HttpRequest& request, const std::string& errorSuffix);
    [[noreturn]] void refuseStatus(const HttpResponse& response, const std::string& address);
    std::string endpointForCall(std::string& soapAction, std::string& wrapperNamespace);
    void dropConnection();
    void releaseConnection();

    std::string url_;
    std::string wsdlLocation_;
    std::string soapAction_;
    std::unique_ptr<HttpConnection> connection_;
    std::unique_ptr<WsdlOperation> wsdlEndpoint_;  // read from the description at the first call
};

// Binds the proxy object (a new one when rio is null) to the address and returns its
// interface, which keeps the object alive. An empty address means the default endpoint (or,
// with UseWSDL, the default description address).
ConsultaRecallBOPtr CriaProxyConsultaRecall(bool UseWSDL, const std::string& Addr,
                                            std::shared_ptr<THTTPRIO> rio = nullptr);

// Default addresses; the host is a deployment setting (EndWeb), see README.
std::string DefaultRecallEndpoint();
std::string DefaultRecallWSDL();

}  // namespace svcw
