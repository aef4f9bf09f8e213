/*
 * Carries one SOAP operation over HTTP in two steps: writing the request, then judging and reading
 * the answer. obterRecalls runs both around an exchange on the object's own connection, while
 * beginObterRecalls and endObterRecalls leave that exchange to the caller. The endpoint comes
 * either from url_ or from a description fetched at the first call, and setting one clears the
 * other. callEndpoint_ and callSoapAction_ pass from the first step to the second so that errors
 * can name the call, which is why the steps must run in that order.
 */
#include "recall/THTTPRIO.h"

#include "recall/HttpPort.h"
#include "recall/SoapRequestWriter.h"
#include "recall/SoapResponseReader.h"
#include "recall/WsdlReader.h"
#include "util/Text.h"

namespace svcw {
namespace {

bool isHttpUrl(const std::string& url) {
    std::string l = toLowerAscii(url.substr(0, 8));
    return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

ESOAPHTTPException invalidUrl(const std::string& url) {
    return ESOAPHTTPException(
        "Invalid url '" + url + "' - only supports 'http' and 'https' schemes", 0);
}

// The stream handed to an event: the message, positioned at its end.
std::stringstream eventStream(std::string bytes) {
    std::stringstream s(std::move(bytes), std::ios::in | std::ios::out | std::ios::binary);
    s.seekg(0, std::ios::end);
    // A stringstream built from text starts writing at position 0, so without this a handler's
    // output would overwrite the start of the message.
    s.seekp(0, std::ios::end);
    return s;
}

// What follows the HTTP layer's message in the error of a call: " - URL:<endpoint> -
// SOAPAction:<action>".
std::string layerSuffix(const std::string& endpoint, const std::string& soapAction) {
    return " - URL:" + endpoint + " - SOAPAction:" + soapAction;
}

}  // namespace

THTTPRIO::THTTPRIO(HttpConnector& http, SoapInterfaceInfo contract,
                   RecallTransportSettings transport)
    : Transport(std::move(transport)), http_(http), contract_(std::move(contract)) {}

// The unique_ptr members hold types that the header only declares, so the destructor has to be
// defined where those types are complete.
THTTPRIO::~THTTPRIO() = default;

void THTTPRIO::setURL(const std::string& url) {
    // Checked before anything changes, so a refused url leaves the former endpoint and connection
    // in place.
    if (!isHttpUrl(url)) throw invalidUrl(url);
    url_ = url;
    wsdlLocation_.clear();
    wsdlEndpoint_.reset();
    releaseConnection();
}

void THTTPRIO::setWSDLLocation(const std::string& location) {
    wsdlLocation_ = location;
    url_.clear();
    wsdlEndpoint_.reset();
    releaseConnection();
}

// After a failed or refused exchange the connection is never used again.
void THTTPRIO::dropConnection() {
    // drop() has to come before the reset, because merely letting the connection go would hand it
    // back for reuse.
    if (connection_) connection_->drop();
    connection_.reset();
}

// A healthy connection goes back to the HTTP adapter's idle connections for the next proxy
// object.
void THTTPRIO::releaseConnection() {
    connection_.reset();
}

// The object's interface description, when it is the one of the interface the object serves.
const SoapInterfaceInfo& THTTPRIO::supportedContract() const {
    if (contract_.name != kConsultaRecallBO) throw ESoapError("Interface not supported");
    return contract_;
}

ConsultaRecallBOPtr THTTPRIO::AsConsultaRecallBO() {
    // Until this runs soapAction_ is empty. The pointer returned shares ownership of the proxy, so
    // the caller may let its own pointer go.
    soapAction_ = supportedContract().defaultSoapAction;
    return std::static_pointer_cast<ConsultaRecallBO>(shared_from_this());
}

// One exchange on the proxy's connection (taken at the first); an HTTP-layer failure drops
// the connection and becomes the error "<layer's message><suffix>".
HttpResponse THTTPRIO::send(const HttpRequest& request, const std::string& errorSuffix) {
    try {
        // Transport is read only when a connection is opened, so a later change to it waits for
        // the next one.
        if (!connection_) connection_ = http_.open(Transport);
        return connection_->send(request);
    } catch (const HttpLayerError& e) {
        dropConnection();
        throw ESOAPHTTPException(std::string(e.what()) + errorSuffix, e.code);
    }
}

void THTTPRIO::refuseStatus(const HttpResponse& response, const std::string& address) {
    dropConnection();
    throw ESOAPHTTPException(
        response.reason + " (" + std::to_string(response.status) + ") - '" + address + "'",
        response.status);
}

std::string THTTPRIO::acceptedBody(HttpResponse response) {
    // A 500 goes on because SOAP 1.1 sends its faults with that status, and the reader turns the
    // fault into its own error. A 404 stops here, before its content type is looked at.
    if (response.status >= 300 && response.status != 500) refuseStatus(response, callEndpoint_);
    if (!response.contentType) {
        dropConnection();
        throw ESOAPHTTPException("The response carries no Content-Type header" +
                                     layerSuffix(callEndpoint_, callSoapAction_),
                                 0);
    }
    std::string type = toLowerAscii(*response.contentType);
    if (type == "text/plain" || type == "text/html") {
        dropConnection();
        throw ESOAPHTTPException("Received content of invalid Content-Type setting: " +
                                     *response.contentType + " - SOAP expects \"text/xml\"",
                                 response.status);
    }
    // A member of a parameter is not moved implicitly on return, so without std::move a large body
    // would be copied.
    return std::move(response.body);
}

// In description mode the endpoint, SOAPAction and wrapper namespace come from the
// description, read at the first call.
std::string THTTPRIO::endpointForCall(std::string& soapAction, std::string& wrapperNamespace) {
    if (wsdlLocation_.empty()) return url_;
    // The endpoint is stored only after the checks below pass, so a failed read is tried again at
    // the next call. Once stored it serves until setURL or setWSDLLocation clears it.
    if (!wsdlEndpoint_) {
        HttpRequest request;
        request.method = "GET";
        request.url = wsdlLocation_;
        HttpResponse response = send(request, " - URL:" + wsdlLocation_);
        // Unlike in acceptedBody, a 500 is refused too, since a description request has no SOAP
        // fault to read.
        if (response.status >= 300) refuseStatus(response, wsdlLocation_);
        WsdlOperation op = ReadWsdl(response.body, Service, Port, "obterRecalls");
        if (op.address.empty())
            throw ESoapError("Unable to retrieve the URL endpoint for Service/Port '" + Service +
                             "'/'" + Port + "' from WSDL '" + wsdlLocation_ + "'");
        if (!isHttpUrl(op.address)) throw invalidUrl(op.address);
        wsdlEndpoint_ = std::make_unique<WsdlOperation>(op);
    }
    // Empty values in the description leave the caller's defaults, taken from the contract, as
    // they are.
    if (!wsdlEndpoint_->soapAction.empty()) soapAction = wsdlEndpoint_->soapAction;
    if (!wsdlEndpoint_->bodyNamespace.empty()) wrapperNamespace = wsdlEndpoint_->bodyNamespace;
    return wsdlEndpoint_->address;
}

HttpRequest THTTPRIO::beginObterRecalls(FiltroTipoType filtroTipo, const std::string& chassi_placa,
                                        const std::string& flag_Recall_Campanha,
                                        const std::string& concessionaria,
                                        const std::string& usuario, const std::string& chaveAcesso,
                                        const std::string& numOpcao) {
    const SoapInterfaceInfo& info = supportedContract();
    const std::string& method = info.method.name;

    // A copy, so that filling in the placeholder or taking the description's value leaves
    // soapAction_ unchanged for the next call.
    std::string soapAction = soapAction_;
    std::string wrapperNamespace = info.namespaceUri;
    const std::string endpoint = endpointForCall(soapAction, wrapperNamespace);
    // With a method named obterRecalls, "urn:%operationName%" becomes "urn:obterRecalls". Only the
    // first occurrence is replaced, and a SOAPAction from the description is treated the same way.
    if (auto at = soapAction.find("%operationName%"); at != std::string::npos)
        soapAction.replace(at, std::string_view("%operationName%").size(), method);

    std::stringstream request = eventStream(
        WriteSoapRequest(info, wrapperNamespace,
                         {std::string(FiltroTipoTypeName(filtroTipo)), chassi_placa,
                          flag_Recall_Campanha, concessionaria, usuario, chaveAcesso, numOpcao}));
    if (OnBeforeExecute) OnBeforeExecute(method, request);

    callEndpoint_ = endpoint;
    callSoapAction_ = soapAction;
    HttpRequest http;
    http.url = endpoint;
    http.headers = {{"SOAPAction", "\"" + soapAction + "\""},
                    {"Content-Type", "text/xml; charset=utf-8"}};
    // str() gives the whole buffer wherever the handler left the read position.
    http.body = request.str();
    return http;
}

ArrayOf_tns2_nillable_ConsultaRecallVO THTTPRIO::readAnswer(std::string body) {
    const SoapInterfaceInfo& info = supportedContract();
    std::stringstream response = eventStream(std::move(body));
    if (OnAfterExecute) OnAfterExecute(info.method.name, response);
    // Calling str() on the moved stream hands over its buffer instead of copying it.
    return readObterRecallsAnswer(std::move(response).str(), info.method.returnName);
}

ArrayOf_tns2_nillable_ConsultaRecallVO THTTPRIO::endObterRecalls(HttpOutcome outcome) {
    // The error is tested first because the response is dereferenced below. These exchanges do not
    // pass through send, so the suffix is added here to give the same message.
    if (outcome.error)
        throw ESOAPHTTPException(
            std::string(outcome.error->what()) + layerSuffix(callEndpoint_, callSoapAction_),
            outcome.error->code);
    return readAnswer(acceptedBody(std::move(*outcome.response)));
}

ArrayOf_tns2_nillable_ConsultaRecallVO THTTPRIO::obterRecalls(
    FiltroTipoType filtroTipo, const std::string& chassi_placa,
    const std::string& flag_Recall_Campanha, const std::string& concessionaria,
    const std::string& usuario, const std::string& chaveAcesso, const std::string& numOpcao) {
    const HttpRequest request = beginObterRecalls(filtroTipo, chassi_placa, flag_Recall_Campanha,
                                                  concessionaria, usuario, chaveAcesso, numOpcao);
    // The suffix can be built only now, since beginObterRecalls has just set the two fields it
    // reads.
    HttpResponse response = send(request, layerSuffix(callEndpoint_, callSoapAction_));
    return readAnswer(acceptedBody(std::move(response)));
}

}  // namespace svcw
