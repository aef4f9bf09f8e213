#include "CurlHandlePool.h"

#include <algorithm>
#include <array>

#include "CurlOption.h"
#include "recall/HttpPort.h"

namespace svcw::curl {
namespace {

// At most this many idle handles per key: one proxy object at a time uses a key in the service;
// more only come from callers that run several at once.
constexpr std::size_t kMaxIdlePerKey = 4;

// libcurl locks the shared data of a share object through these, one mutex per kind of data.
std::array<std::mutex, CURL_LOCK_DATA_LAST>& shareLocks() {
    static std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    return locks;
}
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) {
    shareLocks()[static_cast<std::size_t>(data)].lock();
}
void unlockShare(CURL*, curl_lock_data data, void*) {
    shareLocks()[static_cast<std::size_t>(data)].unlock();
}

CurlSharePtr newShare() {
    CurlSharePtr share(curl_share_init());
    if (!share) throw HttpLayerError(CURLE_OUT_OF_MEMORY, "curl_share_init failed");
    SVCW_CURL_SHARE_SET(share.get(), CURLSHOPT_LOCKFUNC, lockShare);
    SVCW_CURL_SHARE_SET(share.get(), CURLSHOPT_UNLOCKFUNC, unlockShare);
    // TLS sessions are shared only within one key, so a session verified against one trust
    // store is never resumed under another.
    SVCW_CURL_SHARE_SET(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    SVCW_CURL_SHARE_SET(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    return share;
}

}  // namespace

CurlHandlePool::~CurlHandlePool() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (closer_.joinable()) closer_.join();
}

CurlHandlePool::Peer& CurlHandlePool::peerFor(const Key& key) {
    for (auto& peer : peers_)
        if (peer->key == key) return *peer;
    auto peer = std::make_unique<Peer>();
    peer->key = key;
    peer->share = newShare();
    peers_.push_back(std::move(peer));
    return *peers_.back();
}

CurlHandlePool::Lease CurlHandlePool::acquire(const Key& key) {
    std::lock_guard guard(lock_);
    Peer& peer = peerFor(key);
    if (!peer.idle.empty()) {
        Lease lease{std::move(peer.idle.back().handle), false};
        peer.idle.pop_back();
        return lease;
    }
    CurlEasyPtr handle(curl_easy_init());
    if (!handle) throw HttpLayerError(CURLE_FAILED_INIT, "curl_easy_init failed");
    SVCW_CURL_EASY_SET(handle.get(), CURLOPT_SHARE, peer.share.get());
    return {std::move(handle), true};
}

void CurlHandlePool::release(const Key& key, CurlEasyPtr handle, bool keep) {
    if (!handle) return;
    if (!keep || key.settings.idleConnection.count() <= 0) return;  // closed as it goes
    CurlEasyPtr surplus;
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        Peer& peer = peerFor(key);
        const auto expires = Clock::now() + key.settings.idleConnection;
        peer.idle.push_back({std::move(handle), expires});
        if (peer.idle.size() > kMaxIdlePerKey) {
            surplus = std::move(peer.idle.front().handle);
            peer.idle.erase(peer.idle.begin());
        }
        if (!closer_.joinable()) closer_ = std::thread([this] { closeExpired(); });
        // The closer sleeps until the earliest expiry it saw; a later one waits for that
        // wake-up (a handle given back per exchange would otherwise wake the thread each time).
        wake = expires < closerWakesAt_;
        if (wake) closerWakesAt_ = expires;
    }
    if (wake) wake_.notify_all();
}

void CurlHandlePool::closeIdle() noexcept {
    std::vector<CurlEasyPtr> closing;
    {
        std::lock_guard guard(lock_);
        for (auto& peer : peers_) {
            for (auto& idle : peer->idle) closing.push_back(std::move(idle.handle));
            peer->idle.clear();
        }
    }
    // closing goes out of scope here: the handles close their connections outside the lock.
}

void CurlHandlePool::closeExpired() {
    std::unique_lock guard(lock_);
    while (!stopping_) {
        const auto now = Clock::now();
        std::vector<CurlEasyPtr> closing;
        auto next = Clock::time_point::max();
        for (auto& peer : peers_) {
            auto& idle = peer->idle;
            for (auto& i : idle) {
                if (i.expires <= now)
                    closing.push_back(std::move(i.handle));
                else
                    next = std::min(next, i.expires);
            }
            std::erase_if(idle, [](const Idle& i) { return !i.handle; });
        }
        if (!closing.empty()) {
            guard.unlock();
            closing.clear();
            guard.lock();
            continue;  // the pool may have changed meanwhile
        }
        closerWakesAt_ = next;
        if (next == Clock::time_point::max())
            wake_.wait(guard);
        else
            wake_.wait_until(guard, next);
    }
}

}  // namespace svcw::curl
