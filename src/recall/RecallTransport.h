#pragma once

// How the recall client reaches the web service's peer: trust bundle, time-outs, kept-alive
// connections and limits. The proxy objects, the HTTP port and the preflight's endpoint probe
// share these settings.

#include <chrono>
#include <cstddef>
#include <string>

#include "util/SettingsCatalogue.h"

namespace svcw {

// How the proxy objects reach the peer. The service reads one from its settings at each start
// (part of RecallSettings) and hands it to the recall query, which hands it to each proxy
// object. Proxy objects with equal settings share the kept-alive connections to the same peer.
struct RecallTransportSettings {
    // The defaults are the settings catalogue's.
    std::string caFile = setting::kCAFile.defaultValue;  // extra PEM trust bundle, "" for none
    // Time to set up TCP and TLS.
    std::chrono::milliseconds connectTimeout{setting::kConnectTimeoutMs.defaultValue};
    // Abort when no byte moves this long.
    std::chrono::milliseconds stallTimeout{setting::kStallTimeoutMs.defaultValue};
    // Bound of one whole exchange.
    std::chrono::milliseconds totalTimeout{setting::kTotalTimeoutMs.defaultValue};
    // How long an idle connection is kept for the next proxy object; 0 closes it with its
    // proxy object. Below the 5 s keep-alive of common servers, above the 3 s between cycles.
    std::chrono::milliseconds idleConnection{setting::kIdleConnectionMs.defaultValue};
    std::size_t maxResponseBytes = 64U * 1024U * 1024U;  // body cap, checked while receiving
    long maxRedirects = 5;                               // http(s) only, never https -> http
    std::string userAgent = "SvcWSTavro/1.0";

    bool operator==(const RecallTransportSettings&) const = default;
};

}  // namespace svcw
