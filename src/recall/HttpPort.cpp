/*
 * Holds the process-wide HTTP adapter hooks, a connection factory and a closer for idle
 * connections, behind one mutex. Setters replace a hook; the two calling functions copy it under
 * the lock and run the copy. A factory must be set before OpenHttpConnection, while a missing
 * closer is simply skipped.
 */
#include "recall/HttpPort.h"

#include <mutex>

namespace svcw {
namespace {

struct HttpAdapter {
    std::mutex lock;
    HttpConnectionFactory factory;
    std::function<void()> closeIdle;
};

HttpAdapter& httpAdapter() {
    static HttpAdapter a;
    return a;
}

}  // namespace

void SetHttpConnectionFactory(HttpConnectionFactory factory) {
    auto& a = httpAdapter();
    std::lock_guard guard(a.lock);
    a.factory = std::move(factory);
}

std::unique_ptr<HttpConnection> OpenHttpConnection(const RecallTransportSettings& settings) {
    HttpConnectionFactory factory;
    {
        auto& a = httpAdapter();
        std::lock_guard guard(a.lock);
        // Copied so that the lock is released before the factory runs: a slow open blocks no other
        // thread, and a factory may call the setters without deadlock.
        factory = a.factory;
    }
    if (!factory) throw std::logic_error("opening an HTTP connection: no HTTP adapter installed");
    return factory(settings);
}

void SetIdleHttpConnectionCloser(std::function<void()> closer) {
    auto& a = httpAdapter();
    std::lock_guard guard(a.lock);
    a.closeIdle = std::move(closer);
}

void CloseIdleHttpConnections() {
    std::function<void()> closer;
    {
        auto& a = httpAdapter();
        std::lock_guard guard(a.lock);
        closer = a.closeIdle;
    }
    if (closer) closer();
}

}  // namespace svcw
