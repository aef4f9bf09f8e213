#pragma once

// The event sources of SvcWSTavro.exe in the Application log: each names the executable as its
// message file (its message table gives every event id the text of its insertion string), so
// Event Viewer shows the events' texts without a note that the description cannot be found.
// /INSTALL registers them, /UNINSTALL removes them.

#include <windows.h>

#include "service/ServicePorts.h"

#include <string>
#include <vector>

namespace svcw::windows {

inline constexpr wchar_t kEventLogApplicationKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
inline constexpr DWORD kEventTypesSupported =
    EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;

// The event ids of the message table (EventMessages.mc), which monitoring rules match on. The
// administrator's guide lists them: keep it in step.
inline constexpr DWORD kEventIdServiceError = 0;
inline constexpr DWORD kEventIdHealthFailing = 100;
inline constexpr DWORD kEventIdHealthRestored = 101;
inline constexpr DWORD kEventIdMetricsUnwritable = 102;

struct EventTypeAndId {
    WORD type;
    DWORD id;
};

constexpr EventTypeAndId eventTypeAndId(svcw::EventKind kind) {
    switch (kind) {
        case svcw::EventKind::HealthFailing:
            return {EVENTLOG_WARNING_TYPE, kEventIdHealthFailing};
        case svcw::EventKind::HealthRestored:
            return {EVENTLOG_INFORMATION_TYPE, kEventIdHealthRestored};
        case svcw::EventKind::MetricsUnwritable:
            return {EVENTLOG_WARNING_TYPE, kEventIdMetricsUnwritable};
        case svcw::EventKind::ServiceError:
            break;
    }
    return {EVENTLOG_ERROR_TYPE, kEventIdServiceError};
}

// Writes EventMessageFile (REG_EXPAND_SZ, messageFile) and TypesSupported under each source's
// key, creating it. Throws ESystemError with the system's text.
void RegisterEventSources(const std::vector<std::string>& sources, const std::wstring& messageFile);

// Removes each source's key; a source that is not registered is passed over. Throws
// ESystemError with the system's text.
void RemoveEventSources(const std::vector<std::string>& sources);

}  // namespace svcw::windows
