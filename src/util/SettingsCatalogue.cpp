/*
 * Turns stored setting texts into usable values: readNumber parses and checks a number,
 * numberFaultText words the fault it found, and splitHostAndDatabase parts the database setting.
 */
#include "util/SettingsCatalogue.h"

#include <charconv>

#include "util/UFuncoes.h"

namespace svcw {

NumberValue readNumber(const NumberSetting& setting, std::string_view text) {
    // Starts with the default; only the last branch replaces it.
    NumberValue result{setting.defaultValue, NumberFault::none, std::string(text)};
    if (text.empty()) {
        result.fault = NumberFault::absent;
        return result;
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Too many digits for a long long count as out of range only when nothing follows them; with
    // "ms" behind, the text is unreadable. A minus is parsed, so "-5" fails the range check, while
    // "+5" is unreadable.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
        result.fault = NumberFault::outOfRange;
    } else if (ec != std::errc() || end != text.data() + text.size()) {
        result.fault = NumberFault::unreadable;
    } else if (value < setting.least || value > setting.most) {
        result.fault = NumberFault::outOfRange;
    } else {
        result.value = value;
    }
    return result;
}

std::string numberFaultText(const NumberSetting& setting, const NumberValue& value) {
    if (value.fault == NumberFault::none || value.fault == NumberFault::absent) return {};
    const std::string unit = *setting.unit == '\0' ? "" : std::string(" ") + setting.unit;
    std::string range = std::to_string(setting.least) + unit;
    range = setting.most == setting::kUnbounded
                ? "at least " + range
                : "from " + range + " to " + std::to_string(setting.most) + unit;
    const std::string why =
        value.fault == NumberFault::unreadable ? "is not a whole number" : "is out of range";
    // For LockTimeoutSec stored as "0" this gives: LockTimeoutSec "0" is out of range (from 1 s to
    // 32767 s): using 30 s.
    return std::string(setting.name) + " \"" + value.text + "\" " + why + " (" + range +
           "): using " + std::to_string(value.value) + unit;
}

HostAndDatabase splitHostAndDatabase(const std::string& databaseSetting) {
    if (databaseSetting.find(':') == std::string::npos) return {"", databaseSetting};
    return {ExtraiParte(databaseSetting, ":", 1), ExtraiParte(databaseSetting, ":", 2)};
}

}  // namespace svcw
