/*
 * Puts the time stamp before a message and hands the pieces to a RollingLogFile, which converts
 * and appends them. Both kinds of entry and the start-failure line end in writeTo, the one place
 * that feeds the echo.
 */
#include "util/ActivityLog.h"

#include <exception>

#include "util/UFuncoes.h"

namespace svcw {

std::string logTimestampText(const Locale& locale, const LocalDateTime& t) {
    if (t.isMidnight()) return locale.shortDate(t);
    return locale.shortDate(t) + " " + locale.longTime(t);
}

ActivityLog::ActivityLog(const LogOutlets& outlets, std::string DirLog, bool LogAtivo)
    : ports_(outlets.ports),
      file_(outlets.ports, std::move(DirLog)),
      LogAtivo_(LogAtivo),
      startFailureFolder_(outlets.startFailureFolder),
      echo_(outlets.echo) {}

void ActivityLog::write(std::string_view message) {
    if (!LogAtivo_) return;
    const std::string stamp = logTimestampText(ports_.locale, ports_.clock.now());
    // The pieces only view their text, so stamp must live until writeTo returns.
    writeTo(file_, {stamp, ": ", message});
}

void ActivityLog::writeCaptured(std::string_view prefix, std::string_view message) {
    if (!LogAtivo_) return;
    const std::string stamp = logTimestampText(ports_.locale, ports_.clock.now());
    writeTo(file_, {stamp, ": ", prefix, LogPiece(message, true)});
}

void ActivityLog::writeStartFailure(std::string_view line) {
    try {
        if (!ports_.files.folderExists(startFailureFolder_)) return;
        // A separate file object, so a failed start leaves its line even when the log's own path
        // is unusable.
        RollingLogFile file(
            ports_, AcrescentaSeparador(startFailureFolder_, kPathSeparator) + kLogFileName);
        writeTo(file, {line});
    } catch (...) {
        // Best effort: the start has failed either way.
    }
}

void ActivityLog::writeTo(RollingLogFile& file, std::initializer_list<LogPiece> pieces) {
    if (echo_ == nullptr) {
        file.append(pieces);
        return;
    }
    // The echo is called after append has returned, with the log file closed again; if append
    // throws, it is not called.
    std::string reached;
    file.append(pieces, &reached);
    if (!reached.empty()) echo_->written(reached);
}

}  // namespace svcw
