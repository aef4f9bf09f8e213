#pragma once

// The catalogue of the service's settings: each setting's name in the settings key, the value a
// missing one reads as and, for the whole numbers, the range the service accepts. The
// configuration dialog, the service start and /CHECK take names and defaults from here only, and
// so do the values that carry the settings (RecallTransportSettings, DatabaseWaits). Also the
// one rule that splits the Database setting into host and database.
//
// It lives in util, the first of the core's folders, so that every folder can read it.
//
//     std::string banco = readSetting(MRegistro, setting::kBanco);
//     NumberValue n = readSetting(MRegistro, setting::kTotalTimeoutMs);
//     if (n.fault != NumberFault::none) log(numberFaultText(setting::kTotalTimeoutMs, n));

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "util/PathConventions.h"

namespace svcw {

// A text value (REG_SZ).
struct TextSetting {
    const char* name;
    const char* defaultValue;
};

// A value read as a truth (the settings store's boolean reading).
struct BooleanSetting {
    const char* name;
    bool defaultValue;
};

// A whole number, stored as text, accepted in [least, most].
struct NumberSetting {
    const char* name;
    long long defaultValue;
    long long least;
    long long most;
    const char* unit;  // what the number counts, for messages ("ms", "s", "")
};

// Why a number setting gave its default.
enum class NumberFault {
    none,        // the stored number is used
    absent,      // missing or empty: the default, nothing to report
    unreadable,  // not a whole number (a sign, a unit or a space included)
    outOfRange,  // a whole number outside [least, most]
};

struct NumberValue {
    long long value = 0;
    NumberFault fault = NumberFault::none;
    std::string text;  // the stored text, for the message about a fault
};

// The stored text read as the setting's value: the number when it is a whole number in range,
// otherwise the default and why.
NumberValue readNumber(const NumberSetting& setting, std::string_view text);

// One line about a value that gave the default (unreadable or out of range), naming the setting,
// the stored text, the range and the value used; empty for none and absent.
std::string numberFaultText(const NumberSetting& setting, const NumberValue& value);

// The Database setting split at its first colon: the host before it and the database after it;
// without a colon there is no host and the whole setting is the database.
struct HostAndDatabase {
    std::string host;
    std::string database;
};
HostAndDatabase splitHostAndDatabase(const std::string& databaseSetting);

// Reads a setting through any settings storage (the dialog's ConfigStorage, the service's
// SettingsReader, TRegStorage): their reads never fail, a missing value gives the default.
template <class Reader>
std::string readSetting(Reader& reader, const TextSetting& setting) {
    return reader.ReadString(setting.name, setting.defaultValue);
}
template <class Reader>
bool readSetting(Reader& reader, const BooleanSetting& setting) {
    return reader.ReadBoolean(setting.name, setting.defaultValue);
}
template <class Reader>
NumberValue readSetting(Reader& reader, const NumberSetting& setting) {
    return readNumber(setting, reader.ReadString(setting.name, ""));
}

namespace setting {

// No upper bound of its own: any whole number the text holds.
inline constexpr long long kUnbounded = std::numeric_limits<long long>::max();
// The largest 32-bit signed integer: a C long on Windows, where libcurl takes its times as a
// long, and the width in which SQLite and PostgreSQL count their time-outs in milliseconds.
// One more would wrap (to a negative time libcurl refuses, or to 0, no bound at all).
inline constexpr long long kInt32Most = 2'147'483'647;

// The kinds of database in the order of the dialog's list; the first is the default, and the
// connection is chosen by the first letter.
inline constexpr std::array<std::string_view, 4> kBancoKinds = {"ORACLE", "FIREBIRD", "SQLSERVER",
                                                                "INFORMIX"};

// The six settings of the start.
inline constexpr TextSetting kBanco{"Banco", "ORACLE"};
static_assert(kBancoKinds[0] == kBanco.defaultValue);
inline constexpr TextSetting kDatabase{"Database", "TELURA"};  // host:database, see above
inline constexpr TextSetting kUsuario{"Usuario", "zrm"};
// The user the install dialog proposes when none is stored (the start reads kUsuario's).
inline constexpr const char* kUsuarioDialogDefault = "ZRM";
inline constexpr TextSetting kSenha{"Senha", ""};  // stored protected; read through the store
inline constexpr TextSetting kDirLog{"DirLog", kDefaultLogFolder};  // a folder
inline constexpr BooleanSetting kLogAtivo{"LogAtivo", true};

// The recall web service. An empty EndWeb or namespace reads as its default too.
inline constexpr TextSetting kEndWeb{
    "EndWeb",
    "https://recall-host.invalid:8243/services/RecallISSService_SearchWarrantyRecallV2Proxy"};
inline constexpr TextSetting kRecallBoNamespace{"RecallBoNamespace", "http://bo.recall.tavro.svcw"};
inline constexpr TextSetting kRecallVoNamespace{"RecallVoNamespace", "http://vo.recall.tavro.svcw"};
inline constexpr TextSetting kCAFile{"CAFile", ""};  // an extra PEM trust bundle; empty: none
// The transport's times go to libcurl as a long (the stall time is counted by the adapter, and
// bounded alike).
inline constexpr NumberSetting kConnectTimeoutMs{"ConnectTimeoutMs", 30'000, 1, kInt32Most, "ms"};
inline constexpr NumberSetting kStallTimeoutMs{"StallTimeoutMs", 60'000, 1, kInt32Most, "ms"};
inline constexpr NumberSetting kTotalTimeoutMs{"TotalTimeoutMs", 90'000, 1, kInt32Most, "ms"};
// 0 keeps no connection between queries.
inline constexpr NumberSetting kIdleConnectionMs{"IdleConnectionMs", 4'000, 0, kInt32Most, "ms"};

// The database's waits.
// SQLite's busy time-out is an int of milliseconds.
inline constexpr NumberSetting kBusyTimeoutMs{"BusyTimeoutMs", 30'000, 1, kInt32Most, "ms"};
// The Firebird server refuses a transaction whose lock time-out is above 32767 s.
inline constexpr NumberSetting kLockTimeoutSec{"LockTimeoutSec", 30, 1, 32'767, "s"};
// PostgreSQL's driver turns the seconds into an int of milliseconds (one more second gave the
// statements no bound); the other drivers take at least as much.
inline constexpr NumberSetting kQueryTimeoutSec{"QueryTimeoutSec", 60, 1, kInt32Most / 1000, "s"};

// Health: how long requests may stay pending with every look-up failing (or the database out of
// reach) before the service reports itself failing; from 30 seconds to a week.
inline constexpr NumberSetting kAlertAfterSec{"AlertAfterSec", 900, 30, 604'800, "s"};
// The folder of the metrics file; empty: no metrics file.
inline constexpr TextSetting kMetricsDir{"MetricsDir", ""};
// How many look-ups may be in flight at once.
inline constexpr NumberSetting kMaxInFlight{"MaxInFlight", 1, 1, 32, ""};

// The waits: the transport's and the database's.
inline constexpr std::array<const NumberSetting*, 7> kWaitSettings = {
    &kConnectTimeoutMs, &kStallTimeoutMs, &kTotalTimeoutMs, &kIdleConnectionMs,
    &kBusyTimeoutMs,    &kLockTimeoutSec, &kQueryTimeoutSec};
// Every whole-number setting.
inline constexpr std::array<const NumberSetting*, 9> kNumberSettings = {
    &kConnectTimeoutMs, &kStallTimeoutMs,  &kTotalTimeoutMs, &kIdleConnectionMs, &kBusyTimeoutMs,
    &kLockTimeoutSec,   &kQueryTimeoutSec, &kAlertAfterSec,  &kMaxInFlight};

}  // namespace setting

// One line (numberFaultText) for each wait that is unreadable or out of its range and so gives
// its default, in the catalogue's order: the service start writes them to the log. (The readers
// of MaxInFlight and AlertAfterSec write their own lines.)
template <class Reader>
std::vector<std::string> waitSettingFaults(Reader& reader) {
    std::vector<std::string> lines;
    for (const NumberSetting* s : setting::kWaitSettings) {
        std::string line = numberFaultText(*s, readSetting(reader, *s));
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace svcw
