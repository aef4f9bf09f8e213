#pragma once

// The port through which the proxy object speaks HTTP. The core builds the request and judges
// the response; an adapter (libcurl) moves the bytes. Tests may install a fake.

#include <functional>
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

using HttpConnectionFactory =
    std::function<std::unique_ptr<HttpConnection>(const RecallTransportSettings&)>;

// Installed once at start by the platform (svcw::curl::installCurlHttp); tests may replace it.
void SetHttpConnectionFactory(HttpConnectionFactory factory);
// Throws std::logic_error when no factory was installed.
std::unique_ptr<HttpConnection> OpenHttpConnection(const RecallTransportSettings& settings);

// Closes the idle connections the adapter keeps (at service stop); installed with the factory.
void SetIdleHttpConnectionCloser(std::function<void()> closer);
void CloseIdleHttpConnections();

}  // namespace svcw
