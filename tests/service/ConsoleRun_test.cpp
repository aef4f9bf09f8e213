// The whole service in the foreground: SvcWSTavro /CONSOLE against an embedded Firebird
// database and a local recall peer over HTTPS, stopped by a signal.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "ProcessRunner.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "TestSupport.h"
#include "config/RegStorage.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real executable as a child process and judges it from outside: by the requests the peer
// received, the rows left in the database, and the log and console output. The settings must be
// complete before the child starts, and the results are read only after it has exited.
TEST(ConsoleRun, CyclesPendingRequestsUntilStoppedBySignal) {
    TempDir tmp;
    TestDatabase db(Backend::FirebirdEmbedded, tmp);
    ASSERT_TRUE(db.available()) << db.skipReason();
    db.addRequest("9BWZZZ377VT004251");
    db.addRequest("9BWZZZ377VT004252");

    fs::create_directories(tmp.file("certs"));
    TestCertificates certs(tmp.file("certs"));
    // These automatic answers give the numbers checked at the end: two campaigns for each chassis
    // queried and the status "S".
    RecallPeer peer({.identity = certs.good(), .autoCampaigns = 2, .autoFlag = "S"});

    const std::string config = tmp.file("config");
    const std::string logDir = tmp.file("log");
    fs::create_directories(config);
    fs::create_directories(logDir);
    // Writes into the same folder that the child is given through SVCWSTAVRO_CONFIG_DIR, which is
    // how the settings reach it.
    TRegStorage settings(std::string(kSettingsKey), posix::makePosixRegistryPorts(config), "Senha");
    settings.WriteString("Banco", "FIREBIRD");
    settings.WriteString("Database", db.database);
    settings.WriteString("Usuario", db.user);
    settings.WriteString("Senha", db.password);
    settings.WriteString("DirLog", logDir);
    settings.WriteBoolean("LogAtivo", true);
    settings.WriteString("EndWeb", peer.url());
    settings.WriteString("CAFile", certs.caFile());
    fs::copy_file(db.driversFile, config + "/drivers.conf");

    const std::string out = tmp.file("console.out");
    const std::string err = tmp.file("console.err");
    // Output and errors go to separate files because the output is later compared with the log as
    // a whole, while the state lines are looked for in the errors.
    ChildProcess child({SVCW_EXECUTABLE, "/CONSOLE"}, {{"SVCWSTAVRO_CONFIG_DIR", config}}, out,
                       err);
    // The loop ends on the second request or at the deadline, and the assertion after it tells the
    // two apart.
    auto deadline = std::chrono::steady_clock::now() + 120s;
    while (peer.requests().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(peer.requests().size(), 2u) << readFile(out) << readFile(err);
    EXPECT_EQ(peer.connections().size(), 1u) << "one kept-alive connection for both queries";
    // The stop waits for the cycle in progress, so its writes are complete afterwards.
    child.signal(SIGINT);
    ASSERT_EQ(child.wait(120s), 0) << readFile(err);

    EXPECT_EQ(db.campaigns("9BWZZZ377VT004251").size(), 2u);
    EXPECT_EQ(db.campaigns("9BWZZZ377VT004252").size(), 2u);
    // One element means exactly one request row for this chassis; a second row or a null status
    // would fail the comparison.
    EXPECT_EQ(db.status("9BWZZZ377VT004251"), (std::vector<std::optional<std::string>>{"S"}));

    const std::string echoed = readFile(out);
    std::string logged = readFile(logDir + "/LogSrvWSTavro.txt");
    // Lines in the log file end in CR LF but those of the echo in LF alone, so the CRs go before
    // comparing.
    std::erase(logged, '\r');
    EXPECT_EQ(echoed, logged) << "every log line is echoed";
    EXPECT_NE(logged.find("Serviço iniciado."), std::string::npos);
    EXPECT_NE(logged.find("9BWZZZ377VT004252"), std::string::npos);
    EXPECT_LT(logged.find("Requisição de Parada."), logged.find("Serviço Parado."));
    EXPECT_NE(readFile(err).find("SrvTavro: Running"), std::string::npos);
    EXPECT_NE(readFile(err).find("SrvTavro: Stopped"), std::string::npos);
}

}  // namespace
}  // namespace svcw::test
