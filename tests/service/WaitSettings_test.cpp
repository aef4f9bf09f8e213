// Each wait setting joined to the wait it bounds: written to the settings store, the service
// started as the process starts it (RunService), the bound read where the waits take it from:
// the data module's connection, and the transport every new proxy object takes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "NoDatabase.h"
#include "RegistryFixture.h"
#include "ServiceFakes.h"
#include "recall/ConsultaRecallBOU.h"
#include "recall/THTTPRIO.h"
#include "service/ServiceRun.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Stops the service at its first wait for a request, once it has started; what `observe`
// reads then is what the service's cycles work with.
class StopWhenStarted final : public RequestSource {
  public:
    explicit StopWhenStarted(std::function<void()> observe) : observe_(std::move(observe)) {}
    ControlRequest Wait() override {
        observe_();
        return ControlRequest::Stop;
    }
    std::optional<ControlRequest> Poll() override { return std::nullopt; }

  private:
    std::function<void()> observe_;
};

long long transportBound(std::chrono::milliseconds RecallTransportSettings::*bound) {
    return (THTTPRIO().Transport.*bound).count();
}

TEST(WaitSettingsTest, EachWaitSettingBoundsItsWaitFromTheServiceStart) {
    using Seen = std::function<long long(TdmSvTavro&)>;
    const struct {
        const char* setting;
        const char* value;
        long long bound;  // in the unit of the setting
        Seen seen;
    } cases[] = {
        {"BusyTimeoutMs", "1500", 1500,
         [](TdmSvTavro& dm) { return dm.sqlConexao.Waits.busyTimeout.count(); }},
        {"LockTimeoutSec", "7", 7,
         [](TdmSvTavro& dm) { return dm.sqlConexao.Waits.lockTimeout.count(); }},
        {"QueryTimeoutSec", "95", 95,
         [](TdmSvTavro& dm) { return dm.sqlConexao.Waits.queryTimeout.count(); }},
        {"ConnectTimeoutMs", "2500", 2500,
         [](TdmSvTavro&) { return transportBound(&RecallTransportSettings::connectTimeout); }},
        {"StallTimeoutMs", "4500", 4500,
         [](TdmSvTavro&) { return transportBound(&RecallTransportSettings::stallTimeout); }},
        {"TotalTimeoutMs", "12000", 12000,
         [](TdmSvTavro&) { return transportBound(&RecallTransportSettings::totalTimeout); }},
        {"IdleConnectionMs", "0", 0,
         [](TdmSvTavro&) { return transportBound(&RecallTransportSettings::idleConnection); }},
    };
    const RecallTransportSettings before = DefaultRecallTransport();
    NoDatabase noDatabase;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SetDefaultRecallTransport(RecallTransportSettings{});
        TdmSvTavro dm(noDatabase, test::systemLog());
        ASSERT_NE(c.seen(dm), c.bound) << "the default already is the bound written";

        RegistryFixture reg;
        // No database answers (the default kind's driver is not there), which does not fail
        // the start; the log stays off.
        reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                          "/\"\r\n\"LogAtivo\"=\"FALSE\"\r\n\"" + c.setting + "\"=\"" + c.value +
                          "\"\r\n");
        std::optional<long long> seen;
        StopWhenStarted requests([&] { seen = c.seen(dm); });
        FakeStatus status;
        FakeEvents events;
        RunService(reg.MRegistro, dm, status, events, requests, "SrvTavro");
        ASSERT_TRUE(seen.has_value()) << "the service did not start";
        EXPECT_EQ(*seen, c.bound);
    }
    SetDefaultRecallTransport(before);
}

}  // namespace
}  // namespace svcw::test
