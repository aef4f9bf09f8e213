#include <mutex>

#include "platform/windows/system/WindowsPlatform.h"

namespace svcw::windows {

void installWindowsPlatform() {
    static std::once_flag once;
    std::call_once(once, [] {
        static WindowsClock clock;
        static WindowsLocale locale;
        static WindowsLogFileSystem logFiles;
        Platform& p = platform();
        p.clock = &clock;
        p.locale = &locale;
        p.logFiles = &logFiles;
    });
}

}  // namespace svcw::windows
