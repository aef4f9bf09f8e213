#pragma once

// The libcurl multi handles of the HTTP adapter's exchange sets, each with the kept-alive
// connections it holds, kept between one set and the next with the same settings (the recall
// cycles that follow each other), as the handle pool keeps the single exchanges' handles.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "CurlHandles.h"
#include "recall/RecallTransport.h"

namespace svcw::curl {

class CurlMultiShelf {
  public:
    struct Key {
        RecallTransportSettings settings;
        std::size_t maxConnections = 1;
        bool operator==(const Key&) const = default;
    };

    CurlMultiShelf() = default;
    CurlMultiShelf(const CurlMultiShelf&) = delete;
    CurlMultiShelf& operator=(const CurlMultiShelf&) = delete;

    // The multi handle kept for the key, or nullptr when none is (or it was idle too long).
    CurlMultiPtr take(const Key& key);
    // Keeps the handle for the key's idle time; closes it (and its connections) when that is 0.
    void put(const Key& key, CurlMultiPtr multi);
    // Closes every kept handle now.
    void closeIdle() noexcept;

  private:
    using Clock = std::chrono::steady_clock;
    struct Kept {
        Key key;
        CurlMultiPtr multi;
        Clock::time_point expires;
    };
    // With lock_ held: moves the handles idle too long into closing.
    void takeExpired(std::vector<CurlMultiPtr>& closing);

    std::mutex lock_;
    std::vector<Kept> kept_;
};

}  // namespace svcw::curl
