#pragma once

// What the recall query needs from the settings: where the web service is, the contract's
// namespaces and how its peer is reached. Read at each service start (readRecallSettings,
// service/SettingsValues.h) and handed to the data module, which hands it to its recall query.

#include <cstddef>
#include <string>

#include "recall/ConsultaRecallBOU.h"
#include "recall/RecallTransport.h"
#include "recall/SoapInterface.h"

namespace svcw {

struct RecallSettings {
    std::string endWeb = DefaultRecallEndpoint();            // the endpoint (setting EndWeb)
    SoapInterfaceInfo contract = ConsultaRecallInterface();  // with the two namespace settings
    RecallTransportSettings transport;
    // Look-ups in flight at once (setting MaxInFlight); 1 asks one after the other.
    std::size_t maxInFlight = 1;
};

}  // namespace svcw
