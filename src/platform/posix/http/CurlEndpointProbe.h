#pragma once

// The preflight check's endpoint probe on libcurl: the host name through getaddrinfo, then a
// connection with CONNECT_ONLY (TCP and, for https, the TLS handshake) verified like the
// recall client's, and the peer's certificate read with CERTINFO. Nothing is ever sent.

#include "service/EndpointProbe.h"

namespace svcw::posix {

class CurlEndpointProbe final : public EndpointProbe {
  public:
    ResolveOutcome Resolve(const std::string& url) override;
    ConnectOutcome Connect(const std::string& url,
                           const RecallTransportSettings& transport) override;
};

}  // namespace svcw::posix
