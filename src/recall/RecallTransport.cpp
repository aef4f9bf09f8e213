/*
 * Stores the process-wide default transport settings under a mutex. They are passed in and out as
 * whole copies, so a later change does not reach settings a caller already fetched.
 */
#include "recall/RecallTransport.h"

#include <mutex>

namespace svcw {
namespace {

struct DefaultTransport {
    std::mutex lock;
    RecallTransportSettings settings;
};

DefaultTransport& defaultTransport() {
    static DefaultTransport d;
    return d;
}

}  // namespace

void SetDefaultRecallTransport(const RecallTransportSettings& settings) {
    auto& d = defaultTransport();
    std::lock_guard guard(d.lock);
    d.settings = settings;
}

RecallTransportSettings DefaultRecallTransport() {
    auto& d = defaultTransport();
    std::lock_guard guard(d.lock);
    return d.settings;
}

}  // namespace svcw
