#pragma once

// The preflight check's endpoint probe on libcurl, the same in both builds: the URL parsed by
// libcurl, then a connection with CONNECT_ONLY (TCP and, for https, the TLS handshake) verified
// like the recall client's, and the peer's certificate read with CERTINFO. Nothing is ever
// sent. A platform adds what libcurl does not give: its resolver and its OS's error texts.

#include <string>
#include <vector>

#include "service/EndpointProbe.h"

namespace svcw::curl {

class CurlEndpointProbe : public EndpointProbe {
  public:
    ResolveOutcome resolve(const std::string& url) final;
    ConnectOutcome connect(const std::string& url, const RecallTransportSettings& transport) final;

  protected:
    // The addresses host (without brackets) resolves to for port, each once, in the resolver's
    // order; on failure none, with the resolver's message in error.
    virtual std::vector<std::string> resolveHost(const std::string& host, const std::string& port,
                                                 std::string& error) = 0;
    // The OS's text for the error number of a failed connect (errno, or a Winsock code).
    virtual std::string osErrorText(long code) const = 0;
};

}  // namespace svcw::curl
