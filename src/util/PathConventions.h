#pragma once

// Path conventions of the system the program is built for: the folder separator, the default
// log folder and the folder of the start-failure line. Chosen when compiling; no OS header.

namespace svcw {

// Name of the activity-log file inside the log folder, and of the start-failure file.
inline constexpr const char* kLogFileName = "LogSrvWSTavro.txt";

#if defined(_WIN32)
inline constexpr const char* kPathSeparator = "\\";
// The characters that end the folder part of a path (a drive's colon included).
inline constexpr const char* kFolderDelimiters = "\\:";
inline constexpr const char* kDefaultLogFolder = "C:\\Temp\\";
inline constexpr const char* kStartFailureFolder = "C:\\Temp";
#else
inline constexpr const char* kPathSeparator = "/";
inline constexpr const char* kFolderDelimiters = "/";
inline constexpr const char* kDefaultLogFolder = "/var/log/svcwstavro/";
inline constexpr const char* kStartFailureFolder = "/tmp";
#endif

}  // namespace svcw
