#pragma once

// The preflight check's look at the recall web service's endpoint: name resolution, the
// connection and the TLS handshake, with the same trust settings as the recall client and
// without sending any request. An adapter of each platform implements it.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "recall/RecallTransport.h"

namespace svcw {

// The certificate the peer presented (the first of its chain).
struct PeerCertificate {
    std::string subject;
    std::string issuer;
    std::optional<std::chrono::system_clock::time_point> notAfter;  // none when unreadable
};

struct ResolveOutcome {
    std::string host;  // the endpoint's host name (or address) as the URL gives it
    std::string port;  // the endpoint's port, the scheme's default when the URL has none
    std::vector<std::string> addresses;  // what the name resolves to; empty on failure
    std::string error;                   // the resolver's message when it failed
};

// One connection attempt, step by step: each flag is true only when its step and every step
// before it succeeded; error holds the exact message of the first step that failed.
struct ConnectOutcome {
    bool connected = false;  // TCP connection set up
    bool tls = false;        // the endpoint speaks TLS (https)
    bool handshake = false;  // TLS handshake completed, whatever the certificate's verdict
    bool verified = false;   // certificate chain, dates and host name accepted
    std::string address;     // "<address>:<port>" connected to
    std::string error;
    // What the peer presented, also when it failed verification (when it could be read).
    std::optional<PeerCertificate> certificate;
};

class EndpointProbe {
  public:
    virtual ~EndpointProbe() = default;
    // Resolves the host of url. Never throws for an unresolvable or malformed url.
    virtual ResolveOutcome resolve(const std::string& url) = 0;
    // Connects to url (through the environment's proxy, as the client does) and, for https,
    // completes the handshake verifying the peer against the system trust store plus
    // transport.caFile; closes again without sending a request. Never throws for a failure of
    // the peer or the network.
    virtual ConnectOutcome connect(const std::string& url,
                                   const RecallTransportSettings& transport) = 0;
};

}  // namespace svcw
