/*
 * Points the shared platform() record at function-local statics, which live until the process
 * exits; call_once lets the first call build them, so a later call's refusedLog is ignored.
 */
#include <mutex>

#include "platform/windows/system/WindowsPlatform.h"

namespace svcw::windows {

void installWindowsPlatform(std::function<void(const std::string&)> refusedLog) {
    static std::once_flag once;
    std::call_once(once, [&refusedLog] {
        static WindowsClock clock;
        static WindowsLocale locale;
        static WindowsLogFileSystem logFiles(std::move(refusedLog));
        Platform& p = platform();
        p.clock = &clock;
        p.locale = &locale;
        p.logFiles = &logFiles;
    });
}

}  // namespace svcw::windows
