#pragma once

// What one recall cycle did and what it saw of the pending requests: the figures the service's
// health is judged on. The cycle fills it as it goes, so that a cycle ended by an error still
// tells what it had done by then.

#include <cstddef>
#include <string>

namespace svcw {

struct CycleReport {
    // Look-ups of this cycle whose answer was written, and those whose call or write failed.
    int answered = 0;
    int failed = 0;

    // The counts below hold a complete look at the pending requests (false when the cycle
    // could not read them).
    bool tableSeen = false;
    // Pending rows, those of them whose chassis waits for a retry after a failure, and those
    // without a chassis (never sent), as the cycle's last complete look at the table saw them.
    std::size_t pending = 0;
    std::size_t waitingRetry = 0;
    std::size_t withoutChassis = 0;

    // The connection to the database was open when the cycle ended: false when it could not be
    // opened or the link was lost during the cycle.
    bool databaseReached = false;
    // The text of the error that ended the cycle; empty after a clean cycle.
    std::string lastError;
};

}  // namespace svcw
