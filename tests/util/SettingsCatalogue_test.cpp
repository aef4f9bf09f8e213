// The settings catalogue: a number setting's stored text read as its value or its default (and
// why), and the split of the Database setting.

#include <gtest/gtest.h>

#include "util/SettingsCatalogue.h"

namespace svcw {
namespace {

// Text that is no usable number still yields a value, the default, and the fault tells why. Twenty
// digits overflow a long long but count as out of range, not as unreadable. A leading blank or
// plus sign, which strtoll would accept, makes the text unreadable.
TEST(SettingsCatalogueTest, ANumberIsUsedOnlyWhenItIsAWholeNumberInRange) {
    // The default and the lower bound are both 1, so the value alone cannot tell "1" from a
    // rejected text; the fault column does.
    const NumberSetting s{"MaxInFlight", 1, 1, 32, ""};
    const struct {
        const char* text;
        long long value;
        NumberFault fault;
    } cases[] = {
        {"", 1, NumberFault::absent},       {"1", 1, NumberFault::none},
        {"32", 32, NumberFault::none},      {"7", 7, NumberFault::none},
        {"0", 1, NumberFault::outOfRange},  {"33", 1, NumberFault::outOfRange},
        {"-4", 1, NumberFault::outOfRange}, {"99999999999999999999", 1, NumberFault::outOfRange},
        {"4x", 1, NumberFault::unreadable}, {" 4", 1, NumberFault::unreadable},
        {"+4", 1, NumberFault::unreadable}, {"four", 1, NumberFault::unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const NumberValue n = readNumber(s, c.text);
        EXPECT_EQ(n.value, c.value);
        EXPECT_EQ(n.fault, c.fault);
    }
}

// The unit follows both bounds and the default where the setting has one, as with s and ms;
// MaxInFlight has none and shows bare numbers.
TEST(SettingsCatalogueTest, AFaultIsOneLineWithTheRangeAndTheValueUsed) {
    const NumberSetting& alert = setting::kAlertAfterSec;
    EXPECT_EQ(numberFaultText(alert, readNumber(alert, "5")),
              "AlertAfterSec \"5\" is out of range (from 30 s to 604800 s): using 900 s");
    EXPECT_EQ(numberFaultText(alert, readNumber(alert, "15m")),
              "AlertAfterSec \"15m\" is not a whole number (from 30 s to 604800 s): using 900 s");
    EXPECT_EQ(numberFaultText(setting::kMaxInFlight, readNumber(setting::kMaxInFlight, "0")),
              "MaxInFlight \"0\" is out of range (from 1 to 32): using 1");
    EXPECT_EQ(numberFaultText(setting::kTotalTimeoutMs, readNumber(setting::kTotalTimeoutMs, "0")),
              "TotalTimeoutMs \"0\" is out of range (from 1 ms to 2147483647 ms): using 90000 ms");
    // An absent setting is no error: its default of 900 is used without a line. A good value gives
    // no line either.
    EXPECT_EQ(numberFaultText(alert, readNumber(alert, "")), "");
    EXPECT_EQ(numberFaultText(alert, readNumber(alert, "60")), "");
}

// Only the first colon divides, so the drive colon in srv:C:\dados\dms.fdb stays in the database
// part. Text without a colon is all database, and a leading colon gives an empty host.
TEST(SettingsCatalogueTest, DatabaseSplitsAtItsFirstColon) {
    const struct {
        const char* setting;
        const char* host;
        const char* database;
    } cases[] = {
        {"TELURA", "", "TELURA"},
        {"dbhost:dms", "dbhost", "dms"},
        {":/dados/dms.fdb", "", "/dados/dms.fdb"},
        {"fb:/dados/dms.fdb", "fb", "/dados/dms.fdb"},
        {"srv:C:\\dados\\dms.fdb", "srv", "C:\\dados\\dms.fdb"},
        {"host:", "host", ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        const HostAndDatabase place = splitHostAndDatabase(c.setting);
        EXPECT_EQ(place.host, c.host);
        EXPECT_EQ(place.database, c.database);
    }
}

}  // namespace
}  // namespace svcw
