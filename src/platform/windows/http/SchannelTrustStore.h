#pragma once

// The trust store on Schannel (SchannelTrustStore.cpp), behind platform/curl/TrustStore.h.

#include <string>

namespace svcw::curl {

// What libcurl is given with a CA file: the roots of the Windows trust store exported as PEM,
// followed by the CA file's certificates; built at the first call for that file and kept for the
// process. Throws the CA file's HttpLayerError like useSharedTrustStore.
const std::string& sharedCaBlob(const std::string& caFile);

}  // namespace svcw::curl
