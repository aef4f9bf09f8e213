#pragma once

// The activity log: one object over a clock, a locale and the log files, handed by reference to
// whoever writes it. Its one file sink is the rolling log file (the line in the locale's code
// page, written in 128-byte blocks, moved aside to "Log<stamp>.txt" once it has grown past the
// limit); further sinks (the /CONSOLE echo) are shown what reached that file.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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

// The log's date-time text: short date, a space and long time, or the date alone at exactly
// midnight.
std::string logTimestampText(const Locale& locale, const LocalDateTime& t);

// "yyyymmddHHnnsszzz".
std::string fileStamp(const LocalDateTime& t);

// Shown each block of bytes as it reaches the log file (in the code page, CR LF included);
// nothing of a block the file refused.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void written(std::string_view bytes) = 0;
};

class ActivityLog {
  public:
    ActivityLog(const Clock& clock, const Locale& locale, LogFileSystem& files);
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    // The clock and the locale the log stamps and encodes its lines with.
    const Clock& clock() const { return clock_; }
    const Locale& locale() const { return locale_; }

    // Appends line and CR LF to the file path (created if missing) and rolls it over to
    // "Log<17 digits>.txt" beside it once it has grown past the limit. Every failure loses the
    // line silently, except a path longer than kMaxLogPathChars, which throws EInOutError(3).
    void write(const std::string& path, const std::string& line);
    // The same with the line given in pieces, converted and written piece by piece: a long
    // line (a whole answer of the web service) is never copied whole.
    void write(const std::string& path, std::initializer_list<std::string_view> pieces);

    // A sink is shown what reaches the file from its adding to its removal; whoever adds it
    // removes it before it goes.
    void addSink(LogSink& sink);
    void removeSink(LogSink& sink);

  private:
    void showSinks(const char* data, std::size_t size);

    const Clock& clock_;
    const Locale& locale_;
    LogFileSystem& files_;
    std::mutex sinksMutex_;
    std::vector<LogSink*> sinks_;
};

}  // namespace svcw
