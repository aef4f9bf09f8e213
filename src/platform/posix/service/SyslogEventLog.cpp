#include <syslog.h>

#include <cstdlib>

#include "platform/posix/service/PosixService.h"

namespace svcw::posix {

namespace {

int priorityOf(EventKind kind) {
    switch (kind) {
        case EventKind::HealthFailing:
        case EventKind::MetricsUnwritable:
            return LOG_WARNING;
        case EventKind::HealthRestored:
            return LOG_NOTICE;
        case EventKind::ServiceError:
            break;
    }
    return LOG_ERR;
}

}  // namespace

void SyslogEventLog::write(EventKind kind, const std::string& source, const std::string& text) {
    // Under systemd standard error already goes to the journal; elsewhere it is the person who
    // started the program, who should see the record too.
    const bool copyToStderr = std::getenv("JOURNAL_STREAM") == nullptr;
    openlog(source.c_str(), LOG_PID | (copyToStderr ? LOG_PERROR : 0), LOG_DAEMON);
    syslog(priorityOf(kind), "%s", text.c_str());
    closelog();
}

}  // namespace svcw::posix
