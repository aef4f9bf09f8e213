// Each setting of the recall query and the connection joined to what it bounds: written to the
// settings store, the service started as the process starts it (runService), each value read
// where an adapter is handed it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "NoDatabase.h"
#include "RegistryFixture.h"
#include "ServiceFakes.h"
#include "TestSupport.h"
#include "recall/HttpPort.h"
#include "service/ServiceRun.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// A database with one pending request, whose driver records the waits of each open.
class OnePendingRequest final : public DatabaseDriver {
  public:
    DriverDefaults defaults() const override {
        return {{"fake"}, {{"DevartInterBase", {"fake", "db=${DataBase}", {}}}}};
    }
    std::string defaultDriversFile() const override { return {}; }
    std::unique_ptr<DatabaseSession> open(const DriverTarget&,
                                          const DatabaseWaits& waits) override {
        std::lock_guard lock(mutex_);
        opened_ = waits;
        return std::make_unique<session>();
    }
    std::optional<DatabaseWaits> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    class Rows final : public DatabaseCursor {
      public:
        bool next() override { return !read_ && (read_ = true); }
        const std::vector<std::string>& columns() const override { return columns_; }
        const std::vector<std::optional<std::string>>& values() const override { return row_; }

      private:
        bool read_ = false;
        std::vector<std::string> columns_{"NUMERO_DN", "CHAVE_ACESSO", "NUM_OPCAO", "CHASSI"};
        std::vector<std::optional<std::string>> row_{"1", "K", "1", "9BWZZZ377VT004251"};
    };
    class session final : public DatabaseSession {
      public:
        std::unique_ptr<DatabaseCursor> query(const std::string&,
                                              const std::vector<std::string>&) override {
            return std::make_unique<Rows>();
        }
        void execute(const std::string&, const std::vector<std::string>&) override {}
        void commit() override {}
        void rollback() override {}
        bool linkAlive() noexcept override { return true; }
    };
    std::mutex mutex_;
    std::optional<DatabaseWaits> opened_;
};

// Records the transport settings of the connection a proxy object opens and the request it
// sends, which fails.
class RecordingHttpConnector final : public HttpConnector {
  public:
    std::unique_ptr<HttpConnection> open(const RecallTransportSettings& settings) override {
        std::lock_guard lock(mutex_);
        opened_ = settings;
        return std::make_unique<Connection>(*this);
    }
    void closeIdle() noexcept override { ++idleClosed; }
    // Records the number of look-ups a set is asked for; runs them one at a time.
    std::unique_ptr<HttpExchangeSet> openSet(const RecallTransportSettings&,
                                             std::size_t maxConnections) override {
        setAskedFor = maxConnections;
        return nullptr;
    }
    std::atomic<std::size_t> setAskedFor{0};
    std::optional<RecallTransportSettings> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::optional<HttpRequest> sent() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::atomic<int> idleClosed{0};

  private:
    class Connection final : public HttpConnection {
      public:
        explicit Connection(RecordingHttpConnector& owner) : owner_(owner) {}
        HttpResponse send(const HttpRequest& request) override {
            {
                std::lock_guard lock(owner_.mutex_);
                owner_.sent_ = request;
            }
            throw HttpLayerError(7, "not connected");
        }
        void drop() override {}

      private:
        RecordingHttpConnector& owner_;
    };
    std::mutex mutex_;
    std::optional<RecallTransportSettings> opened_;
    std::optional<HttpRequest> sent_;
};

// Stops the service once `done` holds (or after a generous bound, for a service that never
// gets there), from its first wait for a request.
class StopWhen final : public RequestSource {
  public:
    explicit StopWhen(std::function<bool()> done) : done_(std::move(done)) {}
    ControlRequest wait() override {
        const auto bound = std::chrono::steady_clock::now() + 60s;
        while (!done_() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(10ms);
        return ControlRequest::Stop;
    }
    std::optional<ControlRequest> poll() override { return std::nullopt; }

  private:
    std::function<bool()> done_;
};

// Each setting of the recall query and the connection written to the settings store, the
// service started as the process starts it (runService), and each value seen where its
// adapter takes it: the waits at the database driver's open, the transport and the endpoint at
// the HTTP adapter when the first cycle asks about the pending request.
TEST(WaitSettingsTest, EachSettingReachesItsAdapterFromTheServiceStart) {
    const RecallTransportSettings transportDefaults;
    const DatabaseWaits waitDefaults;
    const std::string endWeb = "http://127.0.0.1:1/recall";
    RegistryFixture reg;
    reg.writeSettings(
        "\"Banco\"=\"FIREBIRD\"\r\n\"LogAtivo\"=\"FALSE\"\r\n"
        "\"BusyTimeoutMs\"=\"1500\"\r\n\"LockTimeoutSec\"=\"7\"\r\n"
        "\"QueryTimeoutSec\"=\"95\"\r\n\"ConnectTimeoutMs\"=\"2500\"\r\n"
        "\"StallTimeoutMs\"=\"4500\"\r\n\"TotalTimeoutMs\"=\"12000\"\r\n"
        "\"IdleConnectionMs\"=\"0\"\r\n\"MaxInFlight\"=\"6\"\r\n\"EndWeb\"=\"" +
        endWeb + "\"\r\n\"RecallBoNamespace\"=\"urn:bo-of-the-key\"\r\n");
    OnePendingRequest database;
    RecordingHttpConnector http;
    StopWhen requests([&] { return http.sent().has_value(); });
    FakeStatus status;
    FakeEvents events;
    FakeFolders folders;
    runService(reg.MRegistro, {database, test::systemLog(), http}, status, events, requests,
               folders, "SrvTavro");

    const std::optional<DatabaseWaits> waits = database.opened();
    ASSERT_TRUE(waits.has_value()) << "the service did not connect";
    EXPECT_EQ(waits->busyTimeout, 1500ms);
    EXPECT_EQ(waits->lockTimeout, 7s);
    EXPECT_EQ(waits->queryTimeout, 95s);
    const std::optional<RecallTransportSettings> transport = http.opened();
    const std::optional<HttpRequest> sent = http.sent();
    ASSERT_TRUE(transport.has_value() && sent.has_value()) << "no recall query was sent";
    EXPECT_EQ(transport->connectTimeout, 2500ms);
    EXPECT_EQ(transport->stallTimeout, 4500ms);
    EXPECT_EQ(transport->totalTimeout, 12000ms);
    EXPECT_EQ(transport->idleConnection, 0ms);
    EXPECT_EQ(http.setAskedFor.load(), 6U);
    EXPECT_EQ(sent->url, endWeb);
    EXPECT_NE(sent->body.find("\"urn:bo-of-the-key\""), std::string::npos) << sent->body;
    // None of the values written is a default, which would pass without the settings.
    EXPECT_NE(waitDefaults.busyTimeout, 1500ms);
    EXPECT_NE(transportDefaults.totalTimeout, 12000ms);
}

// A MaxInFlight that gives 1 says so in one line of the activity log at the start; a good one
// says nothing (where it goes is the test above).
TEST(RecallSettingsHandOverTest, MaxInFlightThatGivesOneIsLoggedOnce) {
    const struct {
        const char* value;
        int lines;
    } cases[] = {{"6", 0}, {"zero", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        NoDatabase noDatabase;
        RecordingHttpConnector http;
        RegistryFixture reg;
        reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                          "/\"\r\n\"LogAtivo\"=\"TRUE\"\r\n\"MaxInFlight\"=\"" + c.value +
                          "\"\r\n");
        StopWhen requests([] { return true; });
        FakeStatus status;
        FakeEvents events;
        FakeFolders folders;
        runService(reg.MRegistro, {noDatabase, test::systemLog(), http}, status, events, requests,
                   folders, "SrvTavro");
        const std::string log = readFile((reg.tmp.path() / "LogSrvWSTavro.txt").string());
        ASSERT_NE(log.find("Serviço iniciado."), std::string::npos) << log;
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
    RegistryFixture reg;
    reg.writeSettings("\"DirLog\"=\"" + reg.tmp.path().string() +
                      "/\"\r\n\"LogAtivo\"=\"FALSE\"\r\n");
    std::optional<int> closedWhileRunning;
    StopWhen requests([&] {
        closedWhileRunning = http.idleClosed.load();
        return true;
    });
    FakeStatus status;
    FakeEvents events;
    FakeFolders folders;
    runService(reg.MRegistro, {noDatabase, test::systemLog(), http}, status, events, requests,
               folders, "SrvTavro");
    ASSERT_TRUE(closedWhileRunning.has_value()) << "the service did not start";
    EXPECT_EQ(*closedWhileRunning, 0);
    EXPECT_EQ(http.idleClosed.load(), 1);
}

}  // namespace
}  // namespace svcw::test
