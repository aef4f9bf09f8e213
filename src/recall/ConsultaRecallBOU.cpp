/*
 * Describes the obterRecalls contract and binds a proxy object to the address of the service. The
 * two factory overloads meet in one path: the overload taking an HttpConnector makes a proxy
 * carrying the default description and passes it to the other, which fills in an empty address,
 * takes the interface reference and then sets either the WSDL location or the URL.
 */
#include "recall/ConsultaRecallBOU.h"

#include <stdexcept>

#include "recall/THTTPRIO.h"

namespace svcw {

std::string_view FiltroTipoTypeName(FiltroTipoType value) {
    return value == FiltroTipoType::C ? "C" : "P";
}

std::string DefaultRecallEndpoint() {
    return setting::kEndWeb.defaultValue;
}

std::string DefaultRecallWSDL() {
    return DefaultRecallEndpoint() + "?wsdl";
}

// The order of the parameter names is part of the contract, because writeSoapRequest pairs values
// with parameters by position.
SoapInterfaceInfo ConsultaRecallInterface(std::string recallBoNamespace,
                                          std::string recallVoNamespace) {
    SoapInterfaceInfo info;
    info.name = std::string(kConsultaRecallBO);
    info.namespaceUri = std::move(recallBoNamespace);
    info.defaultSoapAction = "obterRecalls";
    info.document = true;
    info.literal = false;
    info.soap12 = false;
    info.method.name = "obterRecalls";
    info.method.returnName = "obterRecallsReturn";
    info.method.itemName = "ConsultaRecallVO";
    for (const char* name : {"filtroTipo", "chassi_placa", "flag_Recall_Campanha", "concessionaria",
                             "usuario", "chaveAcesso", "numOpcao"})
        info.method.params.push_back({name, true, ""});
    // The enumeration's namespace is annotated, but unqualified parameters never write it.
    info.method.params.front().namespaceAnnotation = std::move(recallVoNamespace);
    return info;
}

ConsultaRecallBOPtr CriaProxyConsultaRecall(bool UseWSDL, const std::string& Addr,
                                            std::shared_ptr<THTTPRIO> rio) {
    // An empty address is replaced according to UseWSDL: true gives the default endpoint with
    // "?wsdl" appended, false the bare endpoint.
    std::string addr = Addr;
    if (addr.empty()) addr = UseWSDL ? DefaultRecallWSDL() : DefaultRecallEndpoint();
    if (!rio) throw std::invalid_argument("binding the recall proxy: no proxy object");
    // Shares the proxy object with the caller's rio, so the caller may drop its own pointer
    // afterwards.
    ConsultaRecallBOPtr result = rio->AsConsultaRecallBO();
    if (UseWSDL) {
        rio->setWSDLLocation(addr);
        rio->Service = "ConsultaRecallBOService";
        rio->Port = "ConsultaRecallBO";
    } else {
        rio->setURL(addr);  // throws on an address that is not http or https
    }
    return result;
}

ConsultaRecallBOPtr CriaProxyConsultaRecall(bool UseWSDL, const std::string& Addr,
                                            HttpConnector& http) {
    return CriaProxyConsultaRecall(
        UseWSDL, Addr,
        std::make_shared<THTTPRIO>(http, ConsultaRecallInterface(), RecallTransportSettings{}));
}

}  // namespace svcw
