#include "service/SettingsValues.h"

#include <charconv>
#include <optional>
#include <string>

namespace svcw {
namespace {

constexpr const char* kMaxInFlight = "MaxInFlight";

// A whole number of at least `least`, or nothing.
std::optional<long long> wholeNumber(const std::string& text, long long least) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < least) return std::nullopt;
    return value;
}

// Sets target to the setting's whole number of target's unit (of at least `least`) when the
// setting reads as one; leaves it otherwise.
template <class Duration>
void readDuration(SettingsReader& settings, const char* name, Duration& target,
                  long long least = 1) {
    if (auto n = wholeNumber(settings.ReadString(name, ""), least)) target = Duration(*n);
}

}  // namespace

RecallSettings readRecallSettings(SettingsReader& settings) {
    RecallSettings recall;
    std::string endWeb = settings.ReadString("EndWeb", "");
    if (!endWeb.empty()) recall.endWeb = std::move(endWeb);

    std::string bo = settings.ReadString("RecallBoNamespace", "");
    std::string vo = settings.ReadString("RecallVoNamespace", "");
    recall.contract =
        ConsultaRecallInterface(bo.empty() ? std::string(kDefaultRecallBoNamespace) : bo,
                                vo.empty() ? std::string(kDefaultRecallVoNamespace) : vo);

    RecallTransportSettings& transport = recall.transport;
    transport.caFile = settings.ReadString("CAFile", transport.caFile);
    readDuration(settings, "ConnectTimeoutMs", transport.connectTimeout);
    readDuration(settings, "StallTimeoutMs", transport.stallTimeout);
    readDuration(settings, "TotalTimeoutMs", transport.totalTimeout);
    // 0 keeps no connection between queries.
    readDuration(settings, "IdleConnectionMs", transport.idleConnection, 0);

    if (!maxInFlightProblem(settings)) {
        if (auto n = wholeNumber(settings.ReadString(kMaxInFlight, ""), 1))
            recall.maxInFlight = static_cast<std::size_t>(*n);
    }
    return recall;
}

std::optional<std::string> maxInFlightProblem(SettingsReader& settings) {
    const std::string text = settings.ReadString(kMaxInFlight, "");
    if (text.empty()) return std::nullopt;
    const auto n = wholeNumber(text, 1);
    if (n && *n <= static_cast<long long>(kMostInFlight)) return std::nullopt;
    return std::string(kMaxInFlight) + " \"" + text + "\" is not a whole number from 1 to " +
           std::to_string(kMostInFlight) + ": 1 is used";
}

DatabaseWaits readDatabaseWaits(SettingsReader& settings) {
    DatabaseWaits waits;
    readDuration(settings, "BusyTimeoutMs", waits.busyTimeout);
    // The other two are whole seconds: the drivers count them so.
    readDuration(settings, "LockTimeoutSec", waits.lockTimeout);
    readDuration(settings, "QueryTimeoutSec", waits.queryTimeout);
    return waits;
}

}  // namespace svcw
