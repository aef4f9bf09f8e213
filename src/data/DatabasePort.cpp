/*
 * Keeps one DatabaseDriver for the whole process behind a mutex: installing replaces the one held,
 * and asking while none is held throws std::logic_error.
 */
#include "data/DatabasePort.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace svcw {
namespace {

struct InstalledDriver {
    std::mutex lock;
    std::shared_ptr<DatabaseDriver> driver;
};

// The local static is built at the first call, even when several threads arrive together.
InstalledDriver& installed() {
    static InstalledDriver d;
    return d;
}

}  // namespace

void InstallDatabaseDriver(std::shared_ptr<DatabaseDriver> driver) {
    InstalledDriver& d = installed();
    std::lock_guard guard(d.lock);
    d.driver = std::move(driver);
}

DatabaseDriver& InstalledDatabaseDriver() {
    InstalledDriver& d = installed();
    std::lock_guard guard(d.lock);
    if (!d.driver) throw std::logic_error("no database driver installed");
    return *d.driver;
}

}  // namespace svcw
