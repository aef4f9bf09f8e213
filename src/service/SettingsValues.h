#pragma once

// The settings beyond the six, read into the values the objects that use them are handed: the
// recall query's (RecallSettings) and the bounds of the database's waits (DatabaseWaits). Pure:
// they only read. A setting that is absent or unreadable gives that value's default.

#include "data/DatabasePort.h"
#include "recall/RecallSettings.h"
#include "service/ServicePorts.h"

namespace svcw {

// The endpoint (EndWeb), the contract's namespaces (RecallBoNamespace, RecallVoNamespace), an
// extra trust bundle (CAFile) and the time-outs in milliseconds (ConnectTimeoutMs,
// StallTimeoutMs, TotalTimeoutMs, each above zero; IdleConnectionMs, 0 or more).
RecallSettings readRecallSettings(SettingsReader& settings);

// BusyTimeoutMs (SQLite), LockTimeoutSec (Firebird) and QueryTimeoutSec (ODBC), each a whole
// number above zero.
DatabaseWaits readDatabaseWaits(SettingsReader& settings);

}  // namespace svcw
