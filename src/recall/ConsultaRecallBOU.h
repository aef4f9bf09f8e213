#pragma once

// The contract of the manufacturer's recall web service: the operation obterRecalls (SOAP 1.1,
// document style), its types, its interface description and the factory that binds a proxy object
// (THTTPRIO, recall/THTTPRIO.h) to an address.
//
// Typical use (one proxy object per query):
//
//     auto rio = std::make_shared<svcw::THTTPRIO>(http);  // http: the process's HttpConnector
//     rio->OnBeforeExecute = [&](const std::string& method, std::stringstream& request) {...};
//     rio->OnAfterExecute = [&](const std::string& method, std::stringstream& response) {...};
//     svcw::ConsultaRecallBOPtr bo = svcw::CriaProxyConsultaRecall(false, endpoint, rio);
//     rio.reset();  // the interface reference now keeps the proxy object alive
//     svcw::ArrayOf_tns2_nillable_ConsultaRecallVO list = bo->obterRecalls(...);
//
// Every failure is thrown as an exception derived from svcw::ESoapError (recall/SoapErrors.h)
// whose what() is the exact message of the failure.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "recall/SoapErrors.h"
#include "recall/SoapInterface.h"
#include "util/SettingsCatalogue.h"

namespace svcw {

class HttpConnector;
class THTTPRIO;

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
inline constexpr std::string_view kDefaultRecallBoNamespace =
    setting::kRecallBoNamespace.defaultValue;
inline constexpr std::string_view kDefaultRecallVoNamespace =
    setting::kRecallVoNamespace.defaultValue;

// The description of the interface, its operation and its types, over the two namespaces. The
// proxy object carries the one it is made with.
SoapInterfaceInfo ConsultaRecallInterface(
    std::string recallBoNamespace = std::string(kDefaultRecallBoNamespace),
    std::string recallVoNamespace = std::string(kDefaultRecallVoNamespace));

// Binds the proxy object rio (not null) to the address and returns its interface, which keeps
// the object alive. An empty address means the default endpoint (or, with UseWSDL, the default
// description address).
ConsultaRecallBOPtr CriaProxyConsultaRecall(bool UseWSDL, const std::string& Addr,
                                            std::shared_ptr<THTTPRIO> rio);
// The same with a new proxy object over http (which must outlive it), with the contract's
// default description and transport settings.
ConsultaRecallBOPtr CriaProxyConsultaRecall(bool UseWSDL, const std::string& Addr,
                                            HttpConnector& http);

// Default addresses (the settings catalogue's EndWeb); the host is a deployment setting.
std::string DefaultRecallEndpoint();
std::string DefaultRecallWSDL();

}  // namespace svcw
