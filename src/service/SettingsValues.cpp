/*
 * Turns stored settings into the typed values handed to the recall query and the database
 * connection. Both readers build a result from defaults and overwrite its fields one by one
 * through the catalogue entries, which carry each setting's name and default. Nothing is kept
 * between calls, so every call reads the settings afresh.
 */
#include "service/SettingsValues.h"

#include <string>

#include "util/SettingsCatalogue.h"

namespace svcw {
namespace {

// The setting's number (or its default) in target's unit.
template <class Duration>
void readDuration(SettingsReader& settings, const NumberSetting& setting, Duration& target) {
    // The stored number has no unit; the field's type supplies it. A 5 read into a field of
    // seconds means five seconds, so changing a field's type changes what existing settings mean.
    target = Duration(readSetting(settings, setting).value);
}

// A text setting whose empty value reads as its default too.
std::string readNonEmpty(SettingsReader& settings, const TextSetting& setting) {
    // Passing "" as the fallback makes an absent setting and an empty one look alike, so one test
    // covers both.
    std::string value = settings.ReadString(setting.name, "");
    return value.empty() ? std::string(setting.defaultValue) : value;
}

}  // namespace

RecallSettings readRecallSettings(SettingsReader& settings) {
    RecallSettings recall;
    recall.endWeb = readNonEmpty(settings, setting::kEndWeb);
    recall.contract = ConsultaRecallInterface(readNonEmpty(settings, setting::kRecallBoNamespace),
                                              readNonEmpty(settings, setting::kRecallVoNamespace));

    RecallTransportSettings& transport = recall.transport;
    transport.caFile = readSetting(settings, setting::kCAFile);
    readDuration(settings, setting::kConnectTimeoutMs, transport.connectTimeout);
    readDuration(settings, setting::kStallTimeoutMs, transport.stallTimeout);
    readDuration(settings, setting::kTotalTimeoutMs, transport.totalTimeout);
    readDuration(settings, setting::kIdleConnectionMs, transport.idleConnection);
    recall.maxInFlight =
        static_cast<std::size_t>(readSetting(settings, setting::kMaxInFlight).value);
    return recall;
}

// Reads the setting again because RecallSettings keeps just the resulting number, not whether it
// was a fallback.
std::optional<std::string> maxInFlightProblem(SettingsReader& settings) {
    std::string text =
        numberFaultText(setting::kMaxInFlight, readSetting(settings, setting::kMaxInFlight));
    if (text.empty()) return std::nullopt;
    return text;
}

DatabaseWaits readDatabaseWaits(SettingsReader& settings) {
    DatabaseWaits waits;
    readDuration(settings, setting::kBusyTimeoutMs, waits.busyTimeout);
    // The other two are whole seconds: the drivers count them so.
    readDuration(settings, setting::kLockTimeoutSec, waits.lockTimeout);
    readDuration(settings, setting::kQueryTimeoutSec, waits.queryTimeout);
    return waits;
}

}  // namespace svcw
