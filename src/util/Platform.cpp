/*
 * Holds one process-wide set of port pointers. The accessors check a port at each call and throw
 * std::logic_error with its name when it is null.
 */
#include "util/Platform.h"

#include <stdexcept>

namespace svcw {

namespace {
Platform g_platform;

template <class T>
T& required(T* port, const char* name) {
    if (port == nullptr)
        throw std::logic_error(std::string("platform port not installed: ") + name);
    return *port;
}
}  // namespace

Platform& platform() {
    return g_platform;
}
Clock& clock() {
    return required(g_platform.clock, "clock");
}
Locale& locale() {
    return required(g_platform.locale, "locale");
}
LogFileSystem& logFiles() {
    return required(g_platform.logFiles, "logFiles");
}

PlatformOverride::PlatformOverride(const Platform& replacement) : saved_(g_platform) {
    // A null port in the replacement leaves the current one in place.
    if (replacement.clock) g_platform.clock = replacement.clock;
    if (replacement.locale) g_platform.locale = replacement.locale;
    if (replacement.logFiles) g_platform.logFiles = replacement.logFiles;
}

PlatformOverride::~PlatformOverride() {
    // Puts the whole set back, so nested overrides must end in reverse order.
    g_platform = saved_;
}

}  // namespace svcw
