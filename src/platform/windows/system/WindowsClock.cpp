/*
 * Reads the local time in one call, so all fields of a result belong to the same instant.
 */
#include <windows.h>

#include "platform/windows/system/WindowsPlatform.h"

namespace svcw::windows {

LocalDateTime WindowsClock::now() const {
    SYSTEMTIME st{};
    ::GetLocalTime(&st);
    return LocalDateTime{st.wYear,   st.wMonth,  st.wDay,         st.wHour,
                         st.wMinute, st.wSecond, st.wMilliseconds};
}

}  // namespace svcw::windows
