#pragma once

// Reads the response of an obterRecalls call: the envelope, its Header and Body, a fault, or
// the list of campaigns in the return element.

#include <string>
#include <string_view>

#include "recall/ConsultaRecallBOU.h"

namespace svcw {

// Throws EDOMParseError (not well-formed), ERemotableException (a fault, or a header entry
// that must be understood) or ESoapError (any other broken rule), with the exact messages.
ArrayOf_tns2_nillable_ConsultaRecallVO ReadObterRecallsResponse(std::string_view body,
                                                                const std::string& returnName);
// The same, taking the body: it is let go once parsed, before the list is built, so that a
// large answer is not held as text, document and list at once.
ArrayOf_tns2_nillable_ConsultaRecallVO readObterRecallsAnswer(std::string&& body,
                                                              const std::string& returnName);

}  // namespace svcw
