// The settings beyond the six read into values: absent and unreadable values give the defaults.

#include <gtest/gtest.h>

#include <chrono>

#include "ServiceFakes.h"
#include "service/SettingsValues.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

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
    const RecallTransportSettings defaults;
    const struct {
        const char* what;
        std::map<std::string, std::string> values;
        std::string endWeb;
        std::string bo;
        std::string vo;
        std::string caFile;
        std::chrono::milliseconds connect, stall, total, idle;
    } cases[] = {
        {"absent",
         {},
         DefaultRecallEndpoint(),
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
         DefaultRecallEndpoint(),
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
    for (const auto& c : cases) {
        FakeSettings settings;
        if (c.text) settings.values["MaxInFlight"] = *c.text;
        EXPECT_EQ(readRecallSettings(settings).maxInFlight, c.value) << c.text.value_or("absent");
        const auto problem = maxInFlightProblem(settings);
        EXPECT_EQ(problem.has_value(), c.problem) << c.text.value_or("absent");
        if (problem) {
            EXPECT_EQ(problem->rfind("MaxInFlight \"" + *c.text + "\" is ", 0), 0U) << *problem;
            EXPECT_TRUE(problem->ends_with(" (from 1 to 32): using 1")) << *problem;
        }
    }
}

}  // namespace
}  // namespace svcw::test
