// Each wait setting joined to the wait it bounds: written to the settings store, the service
// started as the process starts it (RunService), the bound read where the waits take it from:
// the data module's connection, and the transport a recall query's proxy object opens its
// connection with.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "NoDatabase.h"
#include "RegistryFixture.h"
#include "ServiceFakes.h"
#include "recall/HttpPort.h"
#include "recall/UComum.h"
#include "service/ServiceRun.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Stops the service at its first wait for a request, once it has started; what `observe`
// reads then is what the service's cycles work with.
class StopWhenStarted final : public RequestSource {
  public:
    explicit StopWhenStarted(std::function<void()> observe) : observe_(std::move(observe)) {}
    ControlRequest wait() override {
        observe_();
        return ControlRequest::Stop;
    }
    std::optional<ControlRequest> poll() override { return std::nullopt; }

  private:
    std::function<void()> observe_;
};

// Records the transport settings of the connection a proxy object opens and the request it
// sends, which fails.
class RecordingHttpConnector final : public HttpConnector {
  public:
    std::unique_ptr<HttpConnection> open(const RecallTransportSettings& settings) override {
        opened = settings;
        return std::make_unique<Connection>(*this);
    }
    void closeIdle() noexcept override { ++idleClosed; }
    std::optional<RecallTransportSettings> opened;
    int idleClosed = 0;
    std::optional<HttpRequest> sent;

  private:
    class Connection final : public HttpConnection {
      public:
        explicit Connection(RecordingHttpConnector& owner) : owner_(owner) {}
        HttpResponse send(const HttpRequest& request) override {
            owner_.sent = request;
            throw HttpLayerError(7, "not connected");
        }
        void drop() override {}

      private:
        RecordingHttpConnector& owner_;
    };
};

// One recall query of the data module, through the recording adapter.
void queryOnce(TdmSvTavro& dm, RecordingHttpConnector& http) {
    http.opened.reset();
    http.sent.reset();
    try {
        dm.mConsulta->Retorna_XML("9BWZZZ377VT004251");
    } catch (const std::exception&) {
        // the recording adapter fails every exchange
    }
}

// The bound the proxy object of the next recall query opens its connection with.
long long transportBound(TdmSvTavro& dm, RecordingHttpConnector& http,
                         std::chrono::milliseconds RecallTransportSettings::*bound) {
    queryOnce(dm, http);
    return http.opened ? (*http.opened.*bound).count() : -1;
}

TEST(WaitSettingsTest, EachWaitSettingBoundsItsWaitFromTheServiceStart) {
    using Seen = std::function<long long(TdmSvTavro&, RecordingHttpConnector&)>;
    const struct {
        const char* setting;
        const char* value;
        long long bound;  // in the unit of the setting
        Seen seen;
    } cases[] = {
        {"BusyTimeoutMs", "1500", 1500,
         [](TdmSvTavro& dm, auto&) { return dm.sqlConexao.Waits.busyTimeout.count(); }},
        {"LockTimeoutSec", "7", 7,
         [](TdmSvTavro& dm, auto&) { return dm.sqlConexao.Waits.lockTimeout.count(); }},
        {"QueryTimeoutSec", "95", 95,
         [](TdmSvTavro& dm, auto&) { return dm.sqlConexao.Waits.queryTimeout.count(); }},
        {"ConnectTimeoutMs", "2500", 2500,
         [](TdmSvTavro& dm, RecordingHttpConnector& http) {
             return transportBound(dm, http, &RecallTransportSettings::connectTimeout);
         }},
        {"StallTimeoutMs", "4500", 4500,
         [](TdmSvTavro& dm, RecordingHttpConnector& http) {
             return transportBound(dm, http, &RecallTransportSettings::stallTimeout);
         }},
        {"TotalTimeoutMs", "12000", 12000,
         [](TdmSvTavro& dm, RecordingHttpConnector& http) {
             return transportBound(dm, http, &RecallTransportSettings::totalTimeout);
         }},
        {"IdleConnectionMs", "0", 0,
         [](TdmSvTavro& dm, RecordingHttpConnector& http) {
             return transportBound(dm, http, &RecallTransportSettings::idleConnection);
         }},
    };
    NoDatabase noDatabase;
    SteadyMonotonicClock clock;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        RecordingHttpConnector http;
        TdmSvTavro dm(noDatabase, test::systemLog(), http, clock);
        ASSERT_NE(c.seen(dm, http), c.bound) << "the default already is the bound written";

        RegistryFixture reg;
        // No database answers (the default kind's driver is not there), which does not fail
        // the start; the log stays off.
        reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                          "/\"\r\n\"LogAtivo\"=\"FALSE\"\r\n\"" + c.setting + "\"=\"" + c.value +
                          "\"\r\n");
        std::optional<long long> seen;
        StopWhenStarted requests([&] { seen = c.seen(dm, http); });
        FakeStatus status;
        FakeEvents events;
        FakeFolders folders;
        RunService(reg.MRegistro, dm, status, events, requests, folders, "SrvTavro");
        ASSERT_TRUE(seen.has_value()) << "the service did not start";
        EXPECT_EQ(*seen, c.bound);
    }
}

// The endpoint and the contract's namespace from the settings store reach the wire of the
// recall query that follows the start.
TEST(RecallSettingsHandOverTest, EndpointAndNamespaceReachTheRecallQueryFromTheServiceStart) {
    NoDatabase noDatabase;
    RecordingHttpConnector http;
    SteadyMonotonicClock clock;
    TdmSvTavro dm(noDatabase, test::systemLog(), http, clock);
    RegistryFixture reg;
    const std::string endWeb = "http://127.0.0.1:1/recall";
    reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                      "/\"\r\n\"LogAtivo\"=\"FALSE\"\r\n\"EndWeb\"=\"" + endWeb +
                      "\"\r\n\"RecallBoNamespace\"=\"urn:bo-of-the-key\"\r\n");
    std::optional<HttpRequest> sent;
    StopWhenStarted requests([&] {
        queryOnce(dm, http);
        sent = http.sent;
    });
    FakeStatus status;
    FakeEvents events;
    FakeFolders folders;
    RunService(reg.MRegistro, dm, status, events, requests, folders, "SrvTavro");
    ASSERT_TRUE(sent.has_value()) << "the service did not start or sent nothing";
    EXPECT_EQ(sent->url, endWeb);
    EXPECT_NE(sent->body.find("\"urn:bo-of-the-key\""), std::string::npos) << sent->body;
}

// MaxInFlight from the settings store reaches the recall query at the start; one that gives 1
// says so in one line of the activity log.
TEST(RecallSettingsHandOverTest, MaxInFlightReachesTheCycleAndABadOneIsLoggedOnce) {
    const struct {
        const char* value;
        std::size_t inForce;
        int lines;
    } cases[] = {{"6", 6, 0}, {"zero", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        NoDatabase noDatabase;
        RecordingHttpConnector http;
        SteadyMonotonicClock clock;
        TdmSvTavro dm(noDatabase, test::systemLog(), http, clock);
        RegistryFixture reg;
        reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                          "/\"\r\n\"LogAtivo\"=\"TRUE\"\r\n\"MaxInFlight\"=\"" + c.value +
                          "\"\r\n");
        std::optional<std::size_t> seen;
        StopWhenStarted requests([&] { seen = dm.mConsulta->maxInFlight(); });
        FakeStatus status;
        FakeEvents events;
        FakeFolders folders;
        RunService(reg.MRegistro, dm, status, events, requests, folders, "SrvTavro");
        ASSERT_TRUE(seen.has_value()) << "the service did not start";
        EXPECT_EQ(*seen, c.inForce);
        const std::string log = readFile((reg.tmp.path() / "LogSrvWSTavro.txt").string());
        int lines = 0;
        for (std::size_t at = log.find("MaxInFlight \""); at != std::string::npos;
             at = log.find("MaxInFlight \"", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.lines) << log;
    }
}

// The kept-alive web-service connections end with the service run, not with the process.
TEST(ServiceRunTest, KeptWebServiceConnectionsAreClosedWhenTheRunEnds) {
    NoDatabase noDatabase;
    RecordingHttpConnector http;
    SteadyMonotonicClock clock;
    TdmSvTavro dm(noDatabase, test::systemLog(), http, clock);
    RegistryFixture reg;
    reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                      "/\"\r\n\"LogAtivo\"=\"FALSE\"\r\n");
    std::optional<int> closedWhileRunning;
    StopWhenStarted requests([&] { closedWhileRunning = http.idleClosed; });
    FakeStatus status;
    FakeEvents events;
    FakeFolders folders;
    RunService(reg.MRegistro, dm, status, events, requests, folders, "SrvTavro");
    ASSERT_TRUE(closedWhileRunning.has_value()) << "the service did not start";
    EXPECT_EQ(*closedWhileRunning, 0);
    EXPECT_EQ(http.idleClosed, 1);
}

}  // namespace
}  // namespace svcw::test
