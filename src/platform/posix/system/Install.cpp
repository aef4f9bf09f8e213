/*
 * Sets the process locale from the environment once, before PosixLocale reads its character set,
 * then points the shared platform record at objects that live until exit.
 */
#include <clocale>
#include <mutex>

#include "platform/posix/system/PosixPlatform.h"

namespace svcw::posix {

void installPosixPlatform() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::setlocale(LC_ALL, "");
        static PosixClock clock;
        static PosixLocale locale;
        static PosixLogFileSystem logFiles;
        Platform& p = platform();
        p.clock = &clock;
        p.locale = &locale;
        p.logFiles = &logFiles;
    });
}

}  // namespace svcw::posix
