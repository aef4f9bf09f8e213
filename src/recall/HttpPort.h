#pragma once

// The port through which the proxy object speaks HTTP. The core builds the request and judges
// the response; an adapter (libcurl) moves the bytes. Tests may hand in a fake.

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
};

}  // namespace svcw
