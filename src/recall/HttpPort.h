#pragma once

// The port through which the proxy object speaks HTTP. The core builds the request and judges
// the response; an adapter (libcurl) moves the bytes. Tests may hand in a fake.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "recall/RecallTransport.h"

namespace svcw {

struct HttpRequest {
    std::string method = "POST";  // POST, or GET for a service description
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
    std::string body;
};

struct HttpResponse {
    int status = 0;
    std::string reason;                      // the reason phrase as the server sent it
    std::optional<std::string> contentType;  // std::nullopt when the header is missing
    std::string body;
};

// A failure of the HTTP layer itself: name resolution, connection, TLS handshake or
// certificate, sending, receiving, an oversized or stalled response. what() is the layer's own
// message; code its error number.
class HttpLayerError : public std::runtime_error {
  public:
    HttpLayerError(int errorCode, const std::string& message)
        : std::runtime_error(message), code(errorCode) {}
    int code;
};

// The HTTP connection of one proxy object. The adapter may keep the connection open after the
// object is destroyed and give it to a later object with the same settings and peer (kept
// alive for RecallTransportSettings::idleConnection), unless drop() was called.
class HttpConnection {
  public:
    virtual ~HttpConnection() = default;
    // Runs one exchange to its end and returns the final response (after redirections).
    // Throws HttpLayerError.
    virtual HttpResponse send(const HttpRequest& request) = 0;
    // Closes the connection for good: called after an exchange that failed or was refused.
    virtual void drop() = 0;
};

// The end of one exchange of an HttpExchangeSet: the final response, or the failure of the HTTP
// layer (exactly one of the two).
struct HttpOutcome {
    std::uint64_t id = 0;  // the exchange's id, as given to start
    std::optional<HttpResponse> response;
    std::optional<HttpLayerError> error;
};

// Several exchanges in flight at once, all moved by the calling thread while it waits: the
// recall cycle's look-ups when more than one may be in flight. The set keeps its connections
// alive between exchanges and opens at most its maximum to one host; an exchange past that
// waits for one of them, its time-outs running. Destroying the set abandons the exchanges
// still running (their connections are closed).
class HttpExchangeSet {
  public:
    virtual ~HttpExchangeSet() = default;
    // Starts one exchange; it moves only inside wait. Throws HttpLayerError when it cannot be
    // started at all.
    virtual void start(std::uint64_t id, HttpRequest request) = 0;
    // Moves the exchanges until at least one has ended or atMost has passed, and returns those
    // that ended (none after the time), in the order they ended.
    virtual std::vector<HttpOutcome> wait(std::chrono::milliseconds atMost) = 0;
    // Exchanges started and not yet returned by wait.
    virtual std::size_t running() const = 0;
    // After a failed or refused exchange: the set's connections are not kept for the next set
    // (those in use finish their exchanges), as a proxy object's connection is closed then.
    virtual void dropConnections() noexcept = 0;
};

// The HTTP adapter: opens the connection of each proxy object and keeps the healthy ones alive
// for the next. The process entry owns the one of a run (curl::CurlHttp) and hands it to the
// data module, which hands it to the recall query and each proxy object; it outlives every
// connection it opened.
class HttpConnector {
  public:
    virtual ~HttpConnector() = default;
    virtual std::unique_ptr<HttpConnection> open(const RecallTransportSettings& settings) = 0;
    // Closes the idle connections kept for later proxy objects (at the end of a service run).
    virtual void closeIdle() noexcept = 0;
    // A set of exchanges run at once, with at most maxConnections connections to one host; its
    // idle connections are kept for the next set with the same settings until closeIdle or
    // their idle time. An adapter that runs one exchange at a time returns nullptr, and the
    // caller sends one request after the other.
    virtual std::unique_ptr<HttpExchangeSet> openSet(const RecallTransportSettings& /*settings*/,
                                                     std::size_t /*maxConnections*/) {
        return nullptr;
    }
};

}  // namespace svcw
