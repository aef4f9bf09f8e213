#pragma once

// The settings beyond the six, read into the values the objects that use them are handed: the
// recall query's (RecallSettings) and the bounds of the database's waits (DatabaseWaits). Pure:
// they only read. A setting that is absent or unreadable gives that value's default.

#include <optional>
#include <string>

#include "data/DatabasePort.h"
#include "recall/RecallSettings.h"
#include "service/ServicePorts.h"

namespace svcw {

// The endpoint (EndWeb), the contract's namespaces (RecallBoNamespace, RecallVoNamespace), an
// extra trust bundle (CAFile) and the time-outs in milliseconds (ConnectTimeoutMs,
// StallTimeoutMs, TotalTimeoutMs, each above zero; IdleConnectionMs, 0 or more).
// MaxInFlight (1 to 32), the look-ups in flight at once.
RecallSettings readRecallSettings(SettingsReader& settings);

// The line that says a MaxInFlight set to something unreadable or out of range, and that 1 is
// used; std::nullopt when it is absent or good. Logged at the service start, shown by /CHECK.
std::optional<std::string> maxInFlightProblem(SettingsReader& settings);

// BusyTimeoutMs (SQLite), LockTimeoutSec (Firebird) and QueryTimeoutSec (ODBC), each a whole
// number above zero.
DatabaseWaits readDatabaseWaits(SettingsReader& settings);

}  // namespace svcw
