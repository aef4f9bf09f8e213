// The settings beyond the six read into values: absent and unreadable values give the defaults.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "ServiceFakes.h"
#include "service/SettingsValues.h"
#include "util/SettingsCatalogue.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Puts setting texts into a FakeSettings, runs the readers of the database waits and the recall
// query over it, and checks the typed values they return. A text that cannot be used costs only
// its own setting, which gets its default while its neighbours are still taken. The first three
// tests go through tables of fixed cases; the last two walk setting::kNumberSettings, so a number
// added to that list is tried without a new case here.
TEST(SettingsValuesTest, DatabaseWaitsComeFromTheKeyAndUnreadableValuesKeepTheDefaults) {
    const struct {
        std::map<std::string, std::string> values;
        std::chrono::milliseconds busy;
        std::chrono::seconds lock;
        std::chrono::seconds query;
    } cases[] = {
        {{}, 30000ms, 30s, 60s},
        {{{"BusyTimeoutMs", "1500"}, {"LockTimeoutSec", "5"}, {"QueryTimeoutSec", "90"}},
         1500ms,
         5s,
         90s},
        {{{"BusyTimeoutMs", "0"}, {"LockTimeoutSec", "-1"}, {"QueryTimeoutSec", "ten"}},
         30000ms,
         30s,
         60s},
        {{{"LockTimeoutSec", "5s"}, {"QueryTimeoutSec", ""}}, 30000ms, 30s, 60s},
    };
    // The third row has a zero, a negative and a word, and all three give the defaults. In the
    // last row "5s" is not read as 5: text after the digits makes the whole value unreadable. The
    // second row's values all differ from the defaults, so a reader that ignored the key would
    // fail on it.
    for (const auto& c : cases) {
        FakeSettings settings;
        settings.values = c.values;
        const DatabaseWaits waits = readDatabaseWaits(settings);
        EXPECT_EQ(waits.busyTimeout, c.busy);
        EXPECT_EQ(waits.lockTimeout, c.lock);
        EXPECT_EQ(waits.queryTimeout, c.query);
    }
}

TEST(SettingsValuesTest, RecallSettingsComeFromTheKeyAndUnreadableValuesKeepTheDefaults) {
    // The expected times come from a default-made object, so this test follows a change of those
    // defaults, while the database test above pins its numbers.
    const RecallTransportSettings defaults;
    const struct {
        const char* what;
        std::map<std::string, std::string> values;
        std::string endWeb;
        std::string bo;
        std::string vo;
        std::string caFile;
        // Zero is a good value for idle but not for connect: the valid row keeps IdleConnectionMs
        // "0" as 0 ms, while ConnectTimeoutMs "0" in the last row falls back to the default.
        std::chrono::milliseconds connect, stall, total, idle;
    } cases[] = {
        {"absent",
         {},
         defaultRecallEndpoint(),
         std::string(kDefaultRecallBoNamespace),
         std::string(kDefaultRecallVoNamespace),
         "",
         defaults.connectTimeout,
         defaults.stallTimeout,
         defaults.totalTimeout,
         defaults.idleConnection},
        {"valid",
         {{"EndWeb", "https://peer.test/x"},
          {"RecallBoNamespace", "urn:bo"},
          {"RecallVoNamespace", "urn:vo"},
          {"CAFile", "/etc/ca.pem"},
          {"ConnectTimeoutMs", "2500"},
          {"StallTimeoutMs", "4500"},
          {"TotalTimeoutMs", "12000"},
          {"IdleConnectionMs", "0"}},
         "https://peer.test/x",
         "urn:bo",
         "urn:vo",
         "/etc/ca.pem",
         2500ms,
         4500ms,
         12000ms,
         0ms},
        {"empty or unreadable",
         {{"EndWeb", ""},
          {"RecallVoNamespace", "urn:vo-only"},
          {"ConnectTimeoutMs", "0"},
          {"StallTimeoutMs", "-5"},
          {"TotalTimeoutMs", "9s"},
          {"IdleConnectionMs", "-1"}},
         defaultRecallEndpoint(),
         std::string(kDefaultRecallBoNamespace),
         "urn:vo-only",
         "",
         defaults.connectTimeout,
         defaults.stallTimeout,
         defaults.totalTimeout,
         defaults.idleConnection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSettings settings;
        settings.values = c.values;
        const RecallSettings recall = readRecallSettings(settings);
        EXPECT_EQ(recall.endWeb, c.endWeb);
        EXPECT_EQ(recall.contract.name, kConsultaRecallBO);
        EXPECT_EQ(recall.contract.namespaceUri, c.bo);
        // The RecallVoNamespace value is seen on the first parameter, and front() of an empty
        // vector is undefined, so an empty list must end the test here.
        ASSERT_FALSE(recall.contract.method.params.empty());
        EXPECT_EQ(recall.contract.method.params.front().namespaceAnnotation, c.vo);
        EXPECT_EQ(recall.transport.caFile, c.caFile);
        EXPECT_EQ(recall.transport.connectTimeout, c.connect);
        EXPECT_EQ(recall.transport.stallTimeout, c.stall);
        EXPECT_EQ(recall.transport.totalTimeout, c.total);
        EXPECT_EQ(recall.transport.idleConnection, c.idle);
    }
}

// MaxInFlight: a whole number from 1 to 32; anything else gives 1 and one line that says so.
TEST(SettingsValuesTest, MaxInFlightIsAWholeNumberFromOneTo32ElseOne) {
    const struct {
        // No value leaves the key out of the store. That gives 1 without a complaint, unlike a
        // text that gives 1 because it is refused.
        std::optional<std::string> text;
        std::size_t value;
        bool problem;
    } cases[] = {
        {std::nullopt, 1, false}, {"1", 1, false},
        {"8", 8, false},          {"32", 32, false},
        {"0", 1, true},           {"33", 1, true},
        {"-4", 1, true},          {"four", 1, true},
        {"4 ", 1, true},          {"99999999999999999999", 1, true},
    };
    // The top is tried on both sides: 32 is taken, 33 gives 1. "4 " is refused for its trailing
    // space, and the twenty nines are more than 64 bits hold, so they must be refused and not
    // wrapped into some number in range.
    for (const auto& c : cases) {
        FakeSettings settings;
        if (c.text) settings.values["MaxInFlight"] = *c.text;
        EXPECT_EQ(readRecallSettings(settings).maxInFlight, c.value) << c.text.value_or("absent");
        const auto problem = maxInFlightProblem(settings);
        EXPECT_EQ(problem.has_value(), c.problem) << c.text.value_or("absent");
        if (problem) {
            // A search with rfind from position 0 can match only at the start, so 0 means the line
            // begins with the name and the stored text in quotes. The reason that follows is not
            // checked.
            EXPECT_EQ(problem->rfind("MaxInFlight \"" + *c.text + "\" is ", 0), 0U) << *problem;
            EXPECT_TRUE(problem->ends_with(" (from 1 to 32): using 1")) << *problem;
        }
    }
}

// Every whole-number setting at the top of its range is taken as it stands; one above it, or
// one below the bottom, gives the default and a line that says so. The tops are what each
// adapter takes whole (DatabaseWaitBoundsTest shows the database drivers'); one more would wrap.
TEST(SettingsValuesTest, EveryNumberSettingTakesItsRangeAndGivesItsDefaultWithALineOutside) {
    for (const NumberSetting* s : setting::kNumberSettings) {
        SCOPED_TRACE(s->name);
        ASSERT_NE(s->most, setting::kUnbounded) << "a number with no top of its own";
        const bool wait = std::find(setting::kWaitSettings.begin(), setting::kWaitSettings.end(),
                                    s) != setting::kWaitSettings.end();
        struct Case {
            long long stored;
            bool taken;
        };
        // For LockTimeoutSec, which runs from 1 to 32767, the stored texts are 32767, 1, 32768 and
        // 0; the first two are taken and the other two give 30.
        for (const Case c : {Case{s->most, true}, Case{s->least, true}, Case{s->most + 1, false},
                             Case{s->least - 1, false}}) {
            SCOPED_TRACE(c.stored);
            FakeSettings settings;
            settings.values[s->name] = std::to_string(c.stored);
            const NumberValue v = readSetting(settings, *s);
            EXPECT_EQ(v.value, c.taken ? c.stored : s->defaultValue);
            EXPECT_EQ(numberFaultText(*s, v).empty(), c.taken);
            // The start's line for a wait (the others' readers write theirs).
            if (!wait) continue;
            // Only one key is stored and absent ones are no fault, so a refused value gives
            // exactly one line here.
            const auto lines = waitSettingFaults(settings);
            if (c.taken) {
                EXPECT_TRUE(lines.empty());
            } else {
                ASSERT_EQ(lines.size(), 1U);
                EXPECT_EQ(lines[0], numberFaultText(*s, v));
            }
        }
    }
}

// The values the objects are made with follow: the top of each range, and the default for the
// two that wrapped before they had one (a lock time-out of 2^32 s became 0, a total time of
// 2^31 ms a negative time on Windows, which libcurl refused, leaving the exchange unbounded).
TEST(SettingsValuesTest, TheTopsOfTheRangesReachTheValuesAndWhatWrappedGivesTheDefault) {
    FakeSettings top;
    for (const NumberSetting* s : setting::kNumberSettings)
        top.values[s->name] = std::to_string(s->most);
    const RecallTransportSettings transport = readRecallSettings(top).transport;
    // count() is in the duration's own unit, so these lines also fail if a value is narrowed or
    // changes unit on its way.
    EXPECT_EQ(transport.connectTimeout.count(), setting::kConnectTimeoutMs.most);
    EXPECT_EQ(transport.stallTimeout.count(), setting::kStallTimeoutMs.most);
    EXPECT_EQ(transport.totalTimeout.count(), setting::kTotalTimeoutMs.most);
    EXPECT_EQ(transport.idleConnection.count(), setting::kIdleConnectionMs.most);
    const DatabaseWaits waits = readDatabaseWaits(top);
    EXPECT_EQ(waits.busyTimeout.count(), setting::kBusyTimeoutMs.most);
    EXPECT_EQ(waits.lockTimeout.count(), setting::kLockTimeoutSec.most);
    EXPECT_EQ(waits.queryTimeout.count(), setting::kQueryTimeoutSec.most);

    FakeSettings wrapped;
    wrapped.values = {{"LockTimeoutSec", "4294967296"}, {"TotalTimeoutMs", "2147483648"}};
    EXPECT_EQ(readDatabaseWaits(wrapped).lockTimeout, 30s);
    EXPECT_EQ(readRecallSettings(wrapped).transport.totalTimeout, 90s);
    // TotalTimeoutMs counts among the wait settings along with LockTimeoutSec, so one call reports
    // both.
    EXPECT_EQ(waitSettingFaults(wrapped).size(), 2U);
}

}  // namespace
}  // namespace svcw::test
