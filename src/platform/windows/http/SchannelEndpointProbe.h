#pragma once

// The preflight check's endpoint probe on Windows: the host name through GetAddrInfoW, then a
// connection with libcurl's CONNECT_ONLY (TCP and, for https, the Schannel handshake) verified
// like the recall client's (the Windows trust store, or with CAFile its roots and the file's
// certificates), and the peer's certificate read with CERTINFO. Nothing is ever sent.

#include "service/EndpointProbe.h"

namespace svcw::windows {

class SchannelEndpointProbe final : public EndpointProbe {
  public:
    ResolveOutcome Resolve(const std::string& url) override;
    ConnectOutcome Connect(const std::string& url,
                           const RecallTransportSettings& transport) override;
};

}  // namespace svcw::windows
