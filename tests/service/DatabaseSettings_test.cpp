// The bounds of the database's waits read from the settings key into the connection.

#include <gtest/gtest.h>

#include <chrono>

#include "NoDatabase.h"
#include "ServiceFakes.h"
#include "TestSupport.h"
#include "service/ProcessBindings.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Runs applyDatabaseSettings for each table row and compares the three waits it leaves in
// sqlConexao.Waits. Zero, negative, non-numeric and suffixed values all fall back to the same
// 30000 ms, 30 s and 60 s as absent ones, and the second row shows that readable values replace
// them.
TEST(DatabaseSettingsTest, WaitsComeFromTheKeyAndUnreadableValuesKeepTheDefaults) {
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
    NoDatabase noDatabase;
    for (const auto& c : cases) {
        // A new module for each row: waits set by the second row, such as 1500 ms, must not carry
        // over into rows that expect the defaults.
        TdmSvTavro dm(noDatabase, test::systemLog());
        FakeSettings settings;
        settings.values = c.values;
        applyDatabaseSettings(settings, dm);
        EXPECT_EQ(dm.sqlConexao.Waits.busyTimeout, c.busy);
        EXPECT_EQ(dm.sqlConexao.Waits.lockTimeout, c.lock);
        EXPECT_EQ(dm.sqlConexao.Waits.queryTimeout, c.query);
    }
}

}  // namespace
}  // namespace svcw::test
