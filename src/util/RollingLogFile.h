#pragma once

// The activity log's file sink: one file that lines are appended to, in the locale's code page
// through a 128-byte output buffer, and that is moved aside to "Log<stamp>.txt" beside itself
// once it has grown past the limit. It holds nothing open between lines.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "util/LocalDateTime.h"
#include "util/Platform.h"

namespace svcw {

// An I/O failure that reaches the caller, with its OS-style code (3: path not found).
class EInOutError : public std::runtime_error {
  public:
    explicit EInOutError(int code);
    int errorCode() const { return code_; }

  private:
    int code_;
};

// The longest log path accepted, in characters.
inline constexpr std::size_t kMaxLogPathChars = 259;
// A log file whose measured length exceeds this many bytes is moved aside.
inline constexpr std::uint64_t kLogRollOverBytes = 500000;
// The output buffer of the log writer; the file is measured in whole blocks of this size.
inline constexpr std::size_t kLogBufferBytes = 128;

// "yyyymmddHHnnsszzz".
std::string fileStamp(const LocalDateTime& t);

// The platform's side of the activity log: the clock it stamps with, the locale whose date and
// time formats and code page it writes in, and its files. The process entry owns them.
struct LogPorts {
    const Clock& clock;
    const Locale& locale;
    LogFileSystem& files;
};

// A piece of a log line: UTF-8 text, or a message captured as it came over the wire, whose
// bytes are read as text in the code page (so that the file holds them as they came where the
// code page can give them back).
struct LogPiece {
    // Implicit: a text is the common piece.
    LogPiece(std::string_view t) : text(t) {}
    LogPiece(const std::string& t) : text(t) {}
    LogPiece(const char* t) : text(t) {}
    LogPiece(std::string_view bytes, bool isCaptured) : text(bytes), captured(isCaptured) {}
    std::string_view text;
    bool captured = false;
};

class RollingLogFile {
  public:
    RollingLogFile(const LogPorts& ports, std::string path);

    const std::string& path() const { return path_; }

    // Appends the pieces and CR LF, converted piece by piece (a long line, a whole answer of
    // the web service, is never copied whole), and rolls the file over to "Log<17 digits>.txt"
    // beside it once it has grown past the limit. Every failure loses the line silently, in
    // whole or in part, except a path longer than kMaxLogPathChars, which throws
    // EInOutError(3) and writes nothing. When reached is given, the bytes that reached the
    // file are added to it.
    void append(std::initializer_list<LogPiece> pieces, std::string* reached = nullptr);

  private:
    LogPorts ports_;
    std::string path_;
};

}  // namespace svcw
