#pragma once

// The little that a call needs from a service description: the endpoint of a port, the
// SOAPAction of an operation and the namespace of its input body.

#include <string>
#include <string_view>

namespace svcw {

struct WsdlOperation {
    std::string address;        // "" when the description names none for the port
    std::string soapAction;     // "" when not given
    std::string bodyNamespace;  // "" when not given
};

// Throws EDOMParseError when the description is not well-formed.
WsdlOperation readWsdl(std::string_view bytes, const std::string& service, const std::string& port,
                       const std::string& operation);

}  // namespace svcw
