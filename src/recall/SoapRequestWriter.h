#pragma once

// Writes the request document of a document-style call: the envelope, its Body and the
// operation's wrapper holding one unqualified element per parameter.

#include <string>
#include <vector>

#include "recall/SoapInterface.h"

namespace svcw {

inline constexpr const char* kSoap11EnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoap12EnvelopeNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kXsdNs = "http://www.w3.org/2001/XMLSchema";
inline constexpr const char* kXsiNs = "http://www.w3.org/2001/XMLSchema-instance";

// The UTF-8 bytes of the request. values holds one text per parameter of info.method, in
// order. Throws ESoapError when a value is not valid UTF-8 or holds a character that XML 1.0
// cannot carry (a control character other than tab, line feed and carriage return).
std::string writeSoapRequest(const SoapInterfaceInfo& info, const std::string& wrapperNamespace,
                             const std::vector<std::string>& values);

// Appends text escaped for element content or attribute values.
void appendXmlEscaped(std::string& out, const std::string& text);

}  // namespace svcw
