/*
 * Lends each multi handle to one user at a time: take removes it from the shelf, put brings it
 * back with a new expiry. No timer runs, so an expired handle stays until a later call sweeps it
 * out.
 */
#include "CurlMultiShelf.h"

namespace svcw::curl {

void CurlMultiShelf::takeExpired(std::vector<CurlMultiPtr>& closing) {
    const auto now = Clock::now();
    for (auto& k : kept_)
        if (k.expires <= now) closing.push_back(std::move(k.multi));
    // A moved-from pointer is null, which marks the entries to erase.
    std::erase_if(kept_, [](const Kept& k) { return !k.multi; });
}

CurlMultiPtr CurlMultiShelf::take(const Key& key) {
    std::vector<CurlMultiPtr> closing;  // closed outside the lock, after it
    CurlMultiPtr found;
    std::lock_guard guard(lock_);
    takeExpired(closing);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->key == key) {
            found = std::move(it->multi);
            kept_.erase(it);
            break;
        }
    }
    return found;
}

void CurlMultiShelf::put(const Key& key, CurlMultiPtr multi) {
    if (!multi || key.settings.idleConnection.count() <= 0) return;  // closed as it goes
    std::vector<CurlMultiPtr> closing;
    std::lock_guard guard(lock_);
    takeExpired(closing);
    // One kept per key: the newer one has the fresher connections.
    for (auto& k : kept_)
        if (k.key == key) closing.push_back(std::move(k.multi));
    std::erase_if(kept_, [](const Kept& k) { return !k.multi; });
    // Kept at 10 s with 60 s idle time, it is already expired for a take at 70 s.
    kept_.push_back({key, std::move(multi), Clock::now() + key.settings.idleConnection});
}

void CurlMultiShelf::closeIdle() noexcept {
    std::vector<Kept> closing;
    {
        std::lock_guard guard(lock_);
        // Swapping allocates nothing; the handles close after the inner block has released the
        // lock.
        closing.swap(kept_);
    }
}

}  // namespace svcw::curl
