#pragma once

// The kept-alive HTTP connections of one HTTP adapter (CurlHttp): libcurl easy handles, each
// with the connections it holds, handed from one proxy object to the next that talks to the same
// peer with the same transport settings. The handles of one key share TLS sessions and name
// look-ups, so a new connection resumes the TLS session of the last one. A handle kept idle longer
// than its settings' idle time is closed by a background thread.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CurlHandles.h"
#include "recall/RecallTransport.h"

namespace svcw::curl {

class CurlHandlePool {
  public:
    struct Key {
        std::string origin;  // scheme://host:port of the peer, lower case
        RecallTransportSettings settings;
        bool operator==(const Key&) const = default;
    };
    struct Lease {
        CurlEasyPtr handle;
        bool fresh = false;  // a new handle: the caller sets it up for the key's settings
    };

    CurlHandlePool() = default;
    ~CurlHandlePool();
    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;

    // The handle last put back for this key, else a new one attached to the key's share.
    Lease acquire(const Key& key);
    // Keeps the handle for the key's idle time when keep is true and that time is above zero;
    // otherwise closes it with its connections.
    void release(const Key& key, CurlEasyPtr handle, bool keep);
    // Closes every idle handle now.
    void closeIdle() noexcept;

  private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        CurlEasyPtr handle;
        Clock::time_point expires;
    };
    struct Peer {
        Key key;
        CurlSharePtr share;      // outlives the handles below
        std::vector<Idle> idle;  // oldest first
    };

    Peer& peerFor(const Key& key);  // with lock_ held
    void closeExpired();            // the background thread

    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<std::unique_ptr<Peer>> peers_;
    bool stopping_ = false;
    // When the background thread wakes next by itself (max: only when told).
    Clock::time_point closerWakesAt_ = Clock::time_point::min();
    std::thread closer_;  // started with the first idle handle
};

}  // namespace svcw::curl
