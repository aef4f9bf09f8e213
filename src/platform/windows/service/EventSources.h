#pragma once

// The event sources of SvcWSTavro.exe in the Application log: each names the executable as its
// message file (its message table gives every event id the text of its insertion string), so
// Event Viewer shows the events' texts without a note that the description cannot be found.
// /INSTALL registers them, /UNINSTALL removes them.

#include <windows.h>

#include <string>
#include <vector>

namespace svcw::windows {

inline constexpr wchar_t kEventLogApplicationKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// The service reports error events only.
inline constexpr DWORD kEventTypesSupported = EVENTLOG_ERROR_TYPE;

// Writes EventMessageFile (REG_EXPAND_SZ, messageFile) and TypesSupported under each source's
// key, creating it. Throws ESystemError with the system's text.
void registerEventSources(const std::vector<std::string>& sources, const std::wstring& messageFile);

// Removes each source's key; a source that is not registered is passed over. Throws
// ESystemError with the system's text.
void removeEventSources(const std::vector<std::string>& sources);

}  // namespace svcw::windows
