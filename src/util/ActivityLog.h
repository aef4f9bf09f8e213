#pragma once

// The activity log: made at each start from the log file's path and the switch the start read,
// over the platform's ports. It owns its sinks: the rolling log file (time-stamped entries,
// while the switch is on), the start-failure file (the untimed line of a failed start, whatever
// the switch) and the echo, shown each line as it reached either file (the /CONSOLE run's).
// Nothing is held between lines: no file stays open.

#include <string>
#include <string_view>

#include "util/LocalDateTime.h"
#include "util/PathConventions.h"
#include "util/Platform.h"
#include "util/RollingLogFile.h"

namespace svcw {

// The log's date-time text: short date, a space and long time, or the date alone at exactly
// midnight.
std::string logTimestampText(const Locale& locale, const LocalDateTime& t);

// Shown each line that reached a log file, once, as it was written there (in the code page,
// CR LF included); nothing of a line the file refused, the part it took of a line it took in
// part.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void written(std::string_view bytes) = 0;
};

// What every log of a run is made over besides its path and switch: the platform's ports, the
// folder where a failed start leaves its line (in a file named kLogFileName, when the folder
// exists), and the echo (none but in the foreground run), which outlives the logs.
struct LogOutlets {
    LogPorts ports;
    std::string startFailureFolder = kStartFailureFolder;
    LogSink* echo = nullptr;
};

class ActivityLog {
  public:
    // DirLog: the full path of the log file; LogAtivo: whether entries are written.
    ActivityLog(const LogOutlets& outlets, std::string DirLog, bool LogAtivo);
    ActivityLog(const ActivityLog&) = delete;
    ActivityLog& operator=(const ActivityLog&) = delete;

    // One entry (TdmSvTavro::GravaMensagemLog): when the switch is on, the date-time text, ": ",
    // the message and CR LF appended to the log file. Every failure loses it silently, except a
    // path longer than kMaxLogPathChars, which throws EInOutError(3). Off: no file is touched.
    void write(std::string_view message);
    // The same entry with a captured message after prefix: the message's bytes as they came,
    // read in the log's code page (a long message is never copied whole).
    void writeCaptured(std::string_view prefix, std::string_view message);
    // The line of a failed start, as it stands (no time stamp), appended to the start-failure
    // file when its folder exists, whatever the switch. Never throws.
    void writeStartFailure(std::string_view line);

    // The clock and the locale the log stamps its entries with (the cycle's line of waiting
    // requests shows times of day in the same format).
    const Clock& clock() const { return ports_.clock; }
    const Locale& locale() const { return ports_.locale; }
    const std::string& path() const { return file_.path(); }
    bool on() const { return LogAtivo_; }

  private:
    void writeTo(RollingLogFile& file, std::initializer_list<LogPiece> pieces);

    LogPorts ports_;
    RollingLogFile file_;
    const bool LogAtivo_;
    std::string startFailureFolder_;
    LogSink* echo_;
};

}  // namespace svcw
