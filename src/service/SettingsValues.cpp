#include "service/SettingsValues.h"

#include <charconv>
#include <optional>
#include <string>

namespace svcw {
namespace {

// A whole number of at least `least`, or nothing.
std::optional<long long> wholeNumber(const std::string& text, long long least = 1) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < least) return std::nullopt;
    return value;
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
    if (auto ms = wholeNumber(settings.ReadString("ConnectTimeoutMs", ""))) {
        transport.connectTimeout = std::chrono::milliseconds(*ms);
    }
    if (auto ms = wholeNumber(settings.ReadString("StallTimeoutMs", ""))) {
        transport.stallTimeout = std::chrono::milliseconds(*ms);
    }
    if (auto ms = wholeNumber(settings.ReadString("TotalTimeoutMs", ""))) {
        transport.totalTimeout = std::chrono::milliseconds(*ms);
    }
    // 0 keeps no connection between queries.
    if (auto ms = wholeNumber(settings.ReadString("IdleConnectionMs", ""), 0)) {
        transport.idleConnection = std::chrono::milliseconds(*ms);
    }
    return recall;
}

DatabaseWaits readDatabaseWaits(SettingsReader& settings) {
    DatabaseWaits waits;
    if (auto ms = wholeNumber(settings.ReadString("BusyTimeoutMs", ""))) {
        waits.busyTimeout = std::chrono::milliseconds(*ms);
    }
    // The other two are whole seconds: the drivers count them so.
    if (auto n = wholeNumber(settings.ReadString("LockTimeoutSec", ""))) {
        waits.lockTimeout = std::chrono::seconds(*n);
    }
    if (auto n = wholeNumber(settings.ReadString("QueryTimeoutSec", ""))) {
        waits.queryTimeout = std::chrono::seconds(*n);
    }
    return waits;
}

}  // namespace svcw
