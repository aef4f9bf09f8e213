#pragma once

// What the proxy needs to know about the interface it carries: only the parts that change what
// goes on the wire or how a response is read. The contract's description is a value
// (consultaRecallInterface, recall/ConsultaRecallBOU.h), part of the recall settings.

#include <string>
#include <string_view>
#include <vector>

namespace svcw {

struct SoapParamInfo {
    std::string name;                 // XML name of the parameter element
    bool unqualified = true;          // element in no namespace
    std::string namespaceAnnotation;  // kept, but an unqualified parameter never writes it
};

struct SoapMethodInfo {
    std::string name;        // XML name of the operation: the request wrapper's name
    std::string returnName;  // preferred name of the return element
    std::string itemName;    // name of list items when a list is written
    std::vector<SoapParamInfo> params;
};

struct SoapInterfaceInfo {
    std::string name;
    std::string namespaceUri;  // the wrapper's default namespace
    std::string defaultSoapAction;
    bool document = false;  // document style
    bool literal = false;   // literal parameters
    bool soap12 = false;
    SoapMethodInfo method;  // the interface's one operation
};

inline constexpr std::string_view kConsultaRecallBO = "ConsultaRecallBO";

}  // namespace svcw
