#pragma once

// Ports: what the portable core asks of the operating system. The adapters live under
// src/platform/; each platform has one value that owns its three (posix::PosixPlatform,
// windows::WindowsPlatform), made once by the process entry; every activity log is made over
// them (LogPorts). Tests hand in fakes the same way.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/LocalDateTime.h"

namespace svcw {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
};

// The process locale, read once at start: date and time texts and the code page of the log.
class Locale {
  public:
    virtual ~Locale() = default;
    virtual std::string shortDate(const LocalDateTime& t) const = 0;
    virtual std::string longTime(const LocalDateTime& t) const = 0;
    // UTF-8 text in the locale's codeset, best fit where there is no exact equivalent,
    // "?" where there is none.
    virtual std::string toCodePage(std::string_view utf8) const = 0;
    // Bytes read as text in the locale's codeset, as UTF-8; toCodePage gives the bytes back.
    // The captured SOAP messages are read so, and their log lines hold the bytes of the wire.
    // The default takes the codeset for UTF-8 (the bytes are the text).
    virtual std::string fromCodePage(std::string_view bytes) const { return std::string(bytes); }
};

// A file held open for appending, with writers of this kind kept out while it is held.
class AppendFile {
  public:
    virtual ~AppendFile() = default;  // closes the file
    virtual bool write(const char* data, std::size_t size) = 0;
    virtual std::optional<std::uint64_t> sizeOnDisk() const = 0;
};

class LogFileSystem {
  public:
    virtual ~LogFileSystem() = default;
    // Opens the file at the end, or creates it new; nullptr when it cannot be had for
    // writing (missing folder, no access, held by another writer).
    virtual std::unique_ptr<AppendFile> openForAppend(const std::string& path) = 0;
    // Renames without ever replacing an existing target; false on any failure.
    virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
    // Whether path names a folder (a link to one included); false on any failure.
    virtual bool folderExists(const std::string& path) = 0;
};

}  // namespace svcw
