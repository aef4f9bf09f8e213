// SvcWSTavro /CHECK against real databases and the local recall peer over HTTPS: one line per
// check, the exit status, and nothing written anywhere.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "ProcessRunner.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "TestSupport.h"
#include "config/RegStorage.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::test {
namespace {

namespace fs = std::filesystem;

// Stored as Senha by the tests and then searched for in the whole output, so the text must stay
// one that no message of /CHECK could contain for another reason.
const char* const kPassword = "s3cret-Pass";

// "check: STATUS - detail" lines by check name (the settings listing is left out).
std::map<std::string, std::string> checkLines(const std::string& out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Settings are listed on indented lines under a "settings from " heading; both are passed
        // over so that only check results reach the map.
        if (line.empty() || line[0] == ' ' || line.rfind("settings from ", 0) == 0) continue;
        const auto colon = line.find(": ");
        if (colon != std::string::npos) lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

// Every file under a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        // Only regular files count, keyed by full path, so comparing two snapshots shows a file
        // that was added, removed or changed. A new empty folder or a changed permission does not
        // show.
        if (entry.is_regular_file()) files[entry.path().string()] = readFile(entry.path());
    }
    return files;
}

// A local port with nothing listening on it.
int closedPort() {
    // The port in the address stays 0, which makes the kernel pick a free one at bind; getsockname
    // then reads back which it was. The socket never listens, and closing it gives the port back,
    // so a later connect to it is refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Common ground of the tests here. The certificates are made once for each suite, while every test
// gets its own temporary folder with separate config, log and output folders. A test normally
// prepares a database and a peer, calls configure(), changes single settings if it needs to, and
// then runs the executable with check().
class Preflight : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The certificates are built inside this folder, so it has to exist first, and
        // TearDownTestSuite releases the two in the opposite order.
        certDir_ = std::make_unique<TempDir>();
        certs_ = std::make_unique<TestCertificates>(certDir_->path());
    }
    static void TearDownTestSuite() {
        certs_.reset();
        certDir_.reset();
    }

    // Must stay the first member: the three paths below are initialised from it, and members are
    // initialised in the order they are declared.
    TempDir tmp;
    std::string config = tmp.file("config");
    std::string logDir = tmp.file("log");
    std::string scratch = tmp.file("scratch");

    Preflight() {
        fs::create_directories(config);
        fs::create_directories(logDir);
        fs::create_directories(scratch);
    }

    const TestCertificates& certs() const { return *certs_; }

    // Opens the store in the config folder that check() passes to the child in
    // SVCWSTAVRO_CONFIG_DIR, so what a test writes here is what the child reads. Each call builds
    // a new object, which lets a test overwrite single values after configure().
    TRegStorage settings() const {
        return TRegStorage(std::string(kSettingsKey), posix::makePosixRegistryPorts(config),
                           "Senha");
    }

    // The settings of a service on db that calls endWeb, trusting the test CA.
    void configure(const TestDatabase& db, const std::string& endWeb) const {
        TRegStorage s = settings();
        s.WriteString("Banco", "FIREBIRD");
        // The value has the form host:path, and the colon stays when there is no host: an empty
        // host with /tmp/recall.db gives ":/tmp/recall.db".
        s.WriteString("Database", (db.host.empty() ? "" : db.host) + ":" + db.database);
        s.WriteString("Usuario", db.user);
        s.WriteString("Senha", kPassword);
        s.WriteString("DirLog", logDir);
        s.WriteString("EndWeb", endWeb);
        s.WriteString("CAFile", certs().caFile());
        // Banco is FIREBIRD whichever backend the test uses, so the service always asks for the
        // DevartInterBase profile. The copied drivers.conf decides what that profile really opens,
        // which is how a SQLite file can stand behind the same settings.
        fs::copy_file(db.driversFile, config + "/drivers.conf",
                      fs::copy_options::overwrite_existing);
    }

    // Runs the executable to its end. Its output goes to run.out and run.err in scratch, which
    // lies inside tmp, so a test that compares snapshots of tmp has to take these two files out of
    // the later one.
    RunResult check(const std::string& sw = "/CHECK") const {
        return RunToEnd({SVCW_EXECUTABLE, sw}, {{"SVCWSTAVRO_CONFIG_DIR", config}}, scratch);
    }

  private:
    static inline std::unique_ptr<TempDir> certDir_;
    static inline std::unique_ptr<TestCertificates> certs_;
};

// Runs the passing case once for each backend named in the instantiation below, with the same
// expected lines for both.
class PreflightOnBackend : public Preflight, public ::testing::WithParamInterface<Backend> {};

TEST_P(PreflightOnBackend, AllChecksPassAndNothingIsWritten) {
    TestDatabase db(GetParam(), tmp);
    ASSERT_TRUE(db.available()) << db.skipReason();
    db.AddRequest("9BWZZZ377VT004251");
    db.AddRequest("9BWZZZ377VT004252");
    db.AddRequest("9BWZZZ377VT004253");
    // Gives the third request a status, so the "OK - 2" expected below shows that the count leaves
    // out requests that already have one.
    db.Exec("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'S' where CHASSI = :c",
            {"9BWZZZ377VT004253"});
    RecallPeer peer({.identity = certs().good(), .autoCampaigns = 2});
    configure(db, peer.url());
    // Taken after the requests, the settings and the drivers file are written, so that any
    // difference found later comes from the run itself.
    const auto before = snapshot(tmp.path());

    // A dash and mixed case must select the same switch as /CHECK, which the other tests use.
    RunResult r = check("-Check");

    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const auto lines = checkLines(r.out);
    const std::string hostPort = "127.0.0.1:" + std::to_string(peer.port());
    EXPECT_EQ(lines.at("settings"), "OK");
    EXPECT_EQ(lines.at("database connection"), "OK - DevartInterBase");
    EXPECT_EQ(lines.at("table INT_CHAMADA_RECALL"),
              "OK - columns NUMERO_DN, CHAVE_ACESSO, NUM_OPCAO, CHASSI, STATUS_CONSISTENCIA");
    EXPECT_EQ(lines.at("table INT_RECALL_VEICULO"),
              "OK - columns CHASSI, CAMPANHA, DESCR_CAMPANHA, STATUS");
    EXPECT_EQ(lines.at("pending requests"), "OK - 2");
    EXPECT_EQ(lines.at("resolve 127.0.0.1"), "OK - 127.0.0.1");
    EXPECT_EQ(lines.at("connect " + hostPort), "OK - " + hostPort);
    EXPECT_EQ(lines.at("TLS handshake"), "OK");
    // The good certificate is valid for 825 days from its making, a moment ago.
    EXPECT_TRUE(lines.at("certificate")
                    .starts_with("OK - subject \"CN = good\", issuer \"CN = SvcWSTavro Test CA\","
                                 " expires "))
        << lines.at("certificate");
    // The time since the certificate was made leaves slightly less than 825 days, and only whole
    // days are shown, hence 824.
    EXPECT_TRUE(lines.at("certificate").ends_with(" (in 824 days)")) << lines.at("certificate");
    // The nine lines looked up above are all there may be. The count catches an extra one, such as
    // a warning about a setting.
    EXPECT_EQ(lines.size(), 9u) << r.out;

    // The listing says only that a password is stored. The search after it covers the whole
    // output, so the value may not turn up in any other line either.
    EXPECT_NE(r.out.find("  Senha            = (set)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);
    EXPECT_EQ(r.err, "");

    // No query went out, and nothing changed on disk: settings, log folder, database.
    EXPECT_TRUE(peer.requests().empty());
    auto after = snapshot(tmp.path());
    // The run's own output files were not there when the first snapshot was taken.
    after.erase(scratch + "/run.out");
    after.erase(scratch + "/run.err");
    if (GetParam() == Backend::Sqlite) {
        EXPECT_EQ(after, before);
    } else {
        // The embedded engine updates its database file's header on every attachment.
        after.erase(db.database);
        auto expected = before;
        expected.erase(db.database);
        EXPECT_EQ(after, expected);
    }
    // The snapshots hold files only, so this also rules out a folder created under the log folder.
    EXPECT_TRUE(fs::is_empty(logDir));
    EXPECT_TRUE(db.Campaigns("9BWZZZ377VT004251").empty());
    // The inner braces are one empty optional: exactly one row is expected for this chassis, and
    // its status is still null.
    EXPECT_EQ(db.Status("9BWZZZ377VT004252"), (std::vector<std::optional<std::string>>{{}}));
}

INSTANTIATE_TEST_SUITE_P(Backends, PreflightOnBackend,
                         ::testing::Values(Backend::Sqlite, Backend::FirebirdEmbedded),
                         [](const auto& p) { return BackendName(p.param); });

// A database that fails one check: the line names the problem, the others still run.
struct DatabaseCase {
    std::string name;
    // Either damages the tables through the first argument or changes the path in the second; the
    // test copies that path back into the database object before it writes the settings.
    std::function<void(TestDatabase&, std::string& database)> breakIt;
    std::map<std::string, std::vector<std::string>> expected;  // check -> its line's start, then
                                                               // texts it holds
};

// GoogleTest finds this function through the argument's type and prints the case name in its
// messages instead of the bytes of the object.
void PrintTo(const DatabaseCase& c, std::ostream* out) {
    *out << c.name;
}

class PreflightDatabase : public Preflight, public ::testing::WithParamInterface<DatabaseCase> {};

TEST_P(PreflightDatabase, NamesTheFailingCheck) {
    TestDatabase db(Backend::Sqlite, tmp);
    RecallPeer peer({.identity = certs().good()});
    std::string database = db.database;
    // The break comes before configure() and the snapshot. The settings therefore carry the
    // changed path, and the damage counts as the state that /CHECK has to leave alone.
    GetParam().breakIt(db, database);
    db.database = database;
    configure(db, peer.url());
    const auto before = snapshot(tmp.path());

    RunResult r = check();

    EXPECT_EQ(r.status, 1) << r.out;
    const auto lines = checkLines(r.out);
    for (const auto& [check, texts] : GetParam().expected) {
        ASSERT_TRUE(lines.count(check)) << check << "\n" << r.out;
        const std::string& line = lines.at(check);
        // The first text must open the line, and the rest may stand anywhere in it. For missing
        // columns the line has to start with "FAILED - missing STATUS: " and hold "no such column"
        // somewhere, so the driver's full wording is not fixed here.
        EXPECT_TRUE(line.starts_with(texts.front())) << check << ": " << line;
        for (const auto& text : texts) {
            EXPECT_NE(line.find(text), std::string::npos) << check << ": " << line;
        }
    }
    // The peer is sound in each of these cases, so the endpoint checks must still run and pass
    // after a database check has failed.
    EXPECT_EQ(lines.at("TLS handshake"), "OK");
    auto after = snapshot(tmp.path());
    after.erase(scratch + "/run.out");
    after.erase(scratch + "/run.err");
    EXPECT_EQ(after, before) << "nothing is created or changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreflightDatabase,
    ::testing::Values(
        DatabaseCase{"NoDatabase",
                     [](TestDatabase&, std::string& database) {
                         // The folder above the file is missing too. SQLite can create a file but
                         // not its folder, so the open fails in any case.
                         database = fs::path(database).parent_path() / "missing" / "recall.db";
                     },
                     {{"database connection", {"FAILED - ", "unable to open database file"}},
                      {"table INT_CHAMADA_RECALL", {"SKIPPED - no database connection"}},
                      {"pending requests", {"SKIPPED - no database connection"}}}},
        DatabaseCase{
            "MissingTable",
            [](TestDatabase& db, std::string&) { db.Exec("drop table INT_RECALL_VEICULO"); },
            {{"table INT_CHAMADA_RECALL", {"OK"}},
             {"table INT_RECALL_VEICULO",
              {"FAILED - sqlite3_statement_backend::prepare: no such table: INT_RECALL_VEICULO"}},
             {"pending requests", {"OK - 0"}}}},
        DatabaseCase{"MissingColumns",
                     [](TestDatabase& db, std::string&) {
                         // Two columns leave the same table, so its one line must name both, and
                         // the count of pending requests, which needs that table, is skipped. In
                         // the MissingTable case it is the other table that is gone, and the count
                         // still runs and gives 0.
                         db.Exec("alter table INT_CHAMADA_RECALL drop column NUM_OPCAO");
                         db.Exec("alter table INT_CHAMADA_RECALL drop column STATUS_CONSISTENCIA");
                         db.Exec("alter table INT_RECALL_VEICULO drop column STATUS");
                     },
                     {{"table INT_CHAMADA_RECALL",
                       {"FAILED - missing NUM_OPCAO, STATUS_CONSISTENCIA: ", "no such column"}},
                      {"table INT_RECALL_VEICULO", {"FAILED - missing STATUS: ", "no such column"}},
                      {"pending requests", {"SKIPPED - INT_CHAMADA_RECALL is not usable"}}}}),
    [](const auto& p) { return p.param.name; });

// An endpoint that fails one check: each line up to it says OK, the line of the failing check
// carries the exact error, and no request is ever sent.
struct EndpointCase {
    std::string name;
    // Both this and endWeb are functions because the list of cases is built before there is
    // anything to ask: the certificates are made in SetUpTestSuite, and the peer's port is known
    // only once the test has started it.
    std::function<ServerIdentity(const TestCertificates&)> identity;
    std::function<std::string(const RecallPeer&)> endWeb;
    // A name may hold the word PORT, which the test replaces with the peer's port.
    std::map<std::string, std::string> expected;  // check -> start of its line
    // Left empty where the end of the line is not compared.
    std::string certificateEnd;                   // how the certificate line ends
};

void PrintTo(const EndpointCase& c, std::ostream* out) {
    *out << c.name;
}

class PreflightEndpoint : public Preflight, public ::testing::WithParamInterface<EndpointCase> {};

TEST_P(PreflightEndpoint, NamesTheFailingCheck) {
    TestDatabase db(Backend::Sqlite, tmp);
    RecallPeer peer({.identity = GetParam().identity(certs())});
    configure(db, GetParam().endWeb(peer));

    RunResult r = check();

    EXPECT_EQ(r.status, 1) << r.out;
    auto lines = checkLines(r.out);
    EXPECT_EQ(lines.at("settings"), "OK");
    // The database is intact and its request table empty, so the exit status of 1 has to come from
    // the endpoint checks.
    EXPECT_EQ(lines.at("pending requests"), "OK - 0");
    for (const auto& [name, start] : GetParam().expected) {
        std::string check = name;
        if (check.find("PORT") != std::string::npos) {
            check.replace(check.find("PORT"), 4, std::to_string(peer.port()));
        }
        ASSERT_TRUE(lines.count(check)) << check << "\n" << r.out;
        EXPECT_TRUE(lines.at(check).starts_with(start)) << check << ": " << lines.at(check);
    }
    if (!GetParam().certificateEnd.empty()) {
        EXPECT_TRUE(lines.at("certificate").ends_with(GetParam().certificateEnd))
            << lines.at("certificate");
    }
    EXPECT_TRUE(peer.requests().empty());
}

// Serves as endWeb for the three certificate cases, which call the peer at its real address.
std::string peerUrl(const RecallPeer& peer) {
    return peer.url();
}

// In the three certificate cases the handshake still says OK and only the certificate line fails,
// because the two are reported separately. A failing line puts the certificate's details in
// parentheses, so its end has two closing ones: the first closes the days, the second the details.
INSTANTIATE_TEST_SUITE_P(
    Cases, PreflightEndpoint,
    ::testing::Values(
        EndpointCase{"UnresolvableHost",
                     [](const TestCertificates& c) { return c.good(); },
                     [](const RecallPeer&) {
                         // The top-level domain .invalid is reserved and never resolves, so this
                         // case does not depend on the network the tests run in. The checks after
                         // the name lookup must then say SKIPPED instead of failing for the same
                         // cause.
                         return std::string("https://recall-host.invalid:8243/services/x");
                     },
                     {{"resolve recall-host.invalid",
                       "FAILED - Could not resolve host: recall-host.invalid"},
                      {"connect recall-host.invalid:8243", "SKIPPED - name not resolved"},
                      {"certificate", "SKIPPED"}},
                     ""},
        EndpointCase{"UntrustedCertificate",
                     [](const TestCertificates& c) { return c.untrusted(); },
                     peerUrl,
                     {{"connect 127.0.0.1:PORT", "OK"},
                      {"TLS handshake", "OK"},
                      {"certificate",
                       "FAILED - SSL certificate problem: unable to get local issuer certificate"
                       " (subject \"CN = untrusted\", issuer \"CN = Untrusted Test CA\", "}},
                     " (in 824 days))"},
        EndpointCase{"ExpiredCertificate",
                     [](const TestCertificates& c) { return c.expired(); },
                     peerUrl,
                     {{"TLS handshake", "OK"},
                      {"certificate",
                       "FAILED - SSL certificate problem: certificate has expired"
                       " (subject \"CN = expired\", issuer \"CN = SvcWSTavro Test CA\", expired "}},
                     " (1 days ago))"},
        EndpointCase{"WrongHostCertificate",
                     [](const TestCertificates& c) { return c.wrongHost(); },
                     peerUrl,
                     {{"TLS handshake", "OK"},
                      {"certificate",
                       "FAILED - SSL: no alternative certificate subject name matches target "
                       "host name '127.0.0.1' (subject \"CN = wronghost\""}},
                     ""}),
    [](const auto& p) { return p.param.name; });

TEST_F(Preflight, RefusedConnectionIsNamedWithTheLayersMessage) {
    TestDatabase db(Backend::Sqlite, tmp);
    const int port = closedPort();
    configure(db, "https://127.0.0.1:" + std::to_string(port) + "/x");
    RunResult r = check();
    EXPECT_EQ(r.status, 1);
    const std::string line = checkLines(r.out).at("connect 127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(line.starts_with("FAILED - Failed to connect to 127.0.0.1 port ")) << line;
    // The line holds the port, which differs from run to run, so only its fixed start and end are
    // compared.
    EXPECT_TRUE(line.ends_with(" (Connection refused)")) << line;
}

TEST_F(Preflight, SettingsTheServiceCannotWorkWithFailTheSettingsCheck) {
    TestDatabase db(Backend::Sqlite, tmp);
    RecallPeer peer({.identity = certs().good()});
    configure(db, peer.url());
    // The names of the database kinds are compared with case, so the lower-case spelling is
    // refused. Together with the CA file this makes two problems, and the expected line must
    // report both, joined by a semicolon, instead of stopping at the first.
    settings().WriteString("Banco", "firebird");
    settings().WriteString("CAFile", tmp.file("no-such-ca.pem"));

    RunResult r = check();

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(checkLines(r.out).at("settings"),
              "FAILED - Banco \"firebird\" is none of ORACLE, FIREBIRD, SQLSERVER, INFORMIX; "
              "reading the CA file: " +
                  tmp.file("no-such-ca.pem") + ": missing, unreadable or empty")
        << r.out;
}

// A password that reads as empty because its blob does not open, and a log the service could
// not write, fail the settings check before the database or the peer say anything.
TEST_F(Preflight, APasswordThatDoesNotOpenAndAnUnwritableLogFailTheSettingsCheck) {
    TestDatabase db(Backend::Sqlite, tmp);
    RecallPeer peer({.identity = certs().good()});
    configure(db, peer.url());
    settings().WriteValue("Senha", RegValue{regtype::Binary, {1, 2, 3, 4, 5, 6, 7, 8}});
    const std::string missing = tmp.file("no-such-folder");
    // Written without a slash at the end; the expected message shows the folder with one added.
    settings().WriteString("DirLog", missing);

    RunResult r = check();

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(checkLines(r.out).at("settings"),
              "FAILED - Senha does not open on this machine (protected on another machine, or "
              "damaged): enter it again with /INSTALL; DirLog " +
                  missing + "/: no such folder (the service does not create it)")
        << r.out;

    // The folder is there, but the log file in it has no write bit.
    settings().WriteString("Senha", kPassword);
    // Password and folder are put right first, which leaves the log file as the only problem, so
    // the expected line holds that text alone.
    settings().WriteString("DirLog", logDir);
    writeFile(logDir + "/LogSrvWSTavro.txt", "");
    // By default permissions() replaces the whole mode, so the file ends up as 0440, with no write
    // bit for anyone.
    fs::permissions(logDir + "/LogSrvWSTavro.txt", fs::perms::owner_read | fs::perms::group_read);
    r = check();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(checkLines(r.out).at("settings"),
              "FAILED - the log file " + logDir + "/LogSrvWSTavro.txt is read-only")
        << r.out;
}

// The health settings as the start reads them, and the metrics folder: there and writable (the
// probe file gone again), missing, or a file.
TEST_F(Preflight, HealthSettingsAndTheMetricsFolder) {
    TestDatabase db(Backend::Sqlite, tmp);
    RecallPeer peer({.identity = certs().good()});
    configure(db, peer.url());
    RunResult r = check();
    EXPECT_NE(
        r.out.find("  AlertAfterSec    = 900\n  MetricsDir       = (none: no metrics file)\n"),
        std::string::npos)
        << r.out;
    // With no MetricsDir there is nothing to check, so the line is absent altogether and not shown
    // as OK or SKIPPED.
    EXPECT_EQ(checkLines(r.out).count("metrics folder"), 0U) << r.out;

    const std::string metrics = tmp.file("metrics");
    fs::create_directories(metrics);
    settings().WriteString("MetricsDir", metrics);
    // The value 5 lies below the lowest one allowed, 30, so the default of 900 takes its place.
    // The listing shows the 900 in force and not the stored 5, and the warning leaves the exit
    // status at 0.
    settings().WriteString("AlertAfterSec", "5");
    r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  AlertAfterSec    = 900\n  MetricsDir       = " + metrics + "\n"),
              std::string::npos)
        << r.out;
    auto lines = checkLines(r.out);
    EXPECT_EQ(lines.at("AlertAfterSec"),
              "WARNING - AlertAfterSec \"5\" is out of range (from 30 s to 604800 s): using 900 s");
    EXPECT_EQ(lines.at("metrics folder"),
              "OK - " + metrics + " exists and the service can write svcwstavro.prom there");
    EXPECT_TRUE(fs::is_empty(metrics));

    // The first path does not exist and the second is a regular file. Each gives its own message,
    // and unlike the warning about AlertAfterSec, which is still stored as 5, either one makes the
    // exit status 1.
    for (const std::string& folder : {tmp.file("no-metrics"), logDir + "/plain"}) {
        writeFile(logDir + "/plain", "x");
        settings().WriteString("MetricsDir", folder);
        r = check();
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string line = checkLines(r.out).at("metrics folder");
        EXPECT_TRUE(line == "FAILED - stat: " + folder + ": No such file or directory" ||
                    line == "FAILED - " + folder + ": not a folder")
            << line;
    }
}

// MaxInFlight as the start reads it: the value in force, and a warning for one that gave 1.
TEST_F(Preflight, MaxInFlightIsShownAndAValueOutOfRangeWarned) {
    TestDatabase db(Backend::Sqlite, tmp);
    RecallPeer peer({.identity = certs().good()});
    configure(db, peer.url());
    settings().WriteString("MaxInFlight", "8");
    RunResult r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  MaxInFlight      = 8\n"), std::string::npos) << r.out;
    EXPECT_EQ(checkLines(r.out).count("MaxInFlight"), 0U) << r.out;

    // A value above the range falls back to 1 and is not cut to the highest allowed: 64 gives 1,
    // not 32. As before, a warning does not fail the check.
    settings().WriteString("MaxInFlight", "64");
    r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("  MaxInFlight      = 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(checkLines(r.out).at("MaxInFlight"),
              "WARNING - MaxInFlight \"64\" is out of range (from 1 to 32): using 1");
}

TEST_F(Preflight, ADriverErrorQuotingThePasswordShowsItMasked) {
    // The Firebird client names the file it could not open; here the password is part of it.
    settings().WriteString("Banco", "FIREBIRD");
    settings().WriteString("Senha", kPassword);
    settings().WriteString("EndWeb", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    // The placeholder ${Password} is filled in from Senha, both in the path and in the password
    // parameter. The folder "missing" does not exist, so the open fails and the client's error
    // quotes the path with the password in it, which /CHECK must show as four asterisks.
    writeFile(config + "/drivers.conf",
              "[DevartInterBase]\nbackend = firebird\nconnect = service=" + tmp.file("missing") +
                  "/${Password}/x.fdb user=SYSDBA password=${Password}\n");

    RunResult r = check();

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(checkLines(r.out).at("database connection"),
              "FAILED - I/O error during \"open\" operation for file \"" + tmp.file("missing") +
                  "/****/x.fdb\"")
        << r.out;
    // Searches the whole output and not just the database line, so that no other line can carry
    // the password unmasked.
    EXPECT_EQ(r.out.find(kPassword), std::string::npos) << r.out;
}

TEST_F(Preflight, PlainHttpEndpointNeedsNoCertificate) {
    TestDatabase db(Backend::Sqlite, tmp);
    // Without an identity the peer speaks plain http. The handshake line must then say that TLS is
    // not used, and this counts as a pass.
    RecallPeer peer;
    configure(db, peer.url());
    RunResult r = check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(checkLines(r.out).at("TLS handshake"), "OK - not used: EndWeb is plain http");
    EXPECT_TRUE(peer.requests().empty());
}

// The SQL Server profile without drivers.conf finds its ODBC driver by the vendors' names in
// unixODBC's list: "ODBC Driver 18 for SQL Server" and "FreeTDS" registered here, both the
// SQLite ODBC driver underneath. /CHECK names the one chosen and the other seen, and warns about
// Driver 18's encryption default, which an Encrypt in drivers.conf answers.
TEST_F(Preflight, OdbcDriverFoundByNameIsShownWithDriver18sDefault) {
    TestDatabase db(Backend::OdbcSqlite, tmp);
    ASSERT_TRUE(db.available()) << db.skipReason();
    // The SQLite ODBC driver as the system registers it.
    const std::string sqliteDriver = [] {
        const std::string ini = readFile("/etc/odbcinst.ini");
        const auto section = ini.find("[SQLite3]");
        // The search for the driver starts at the section found, and a missing section is passed
        // on as "not found". "Driver=" has seven characters, hence the 7 in the cut:
        // "Driver=/usr/lib/x.so" gives "/usr/lib/x.so". Without an entry the result is empty and
        // the assertion below ends the test.
        const auto at = section == std::string::npos ? section : ini.find("Driver=", section);
        return at == std::string::npos ? std::string()
                                       : ini.substr(at + 7, ini.find('\n', at) - at - 7);
    }();
    ASSERT_FALSE(sqliteDriver.empty());
    const std::string odbcDir = tmp.file("odbc");
    fs::create_directories(odbcDir);
    // FreeTDS is registered first on purpose of the comparison below: Driver 18 must still be
    // chosen, because the order of the service's own list decides and not the order in this file.
    writeFile(odbcDir + "/odbcinst.ini",
              "[FreeTDS]\nDriver=" + sqliteDriver +
                  "\n\n[ODBC Driver 18 for SQL Server]\nDriver=" + sqliteDriver + "\n");
    writeFile(odbcDir + "/odbc.ini", "");
    TRegStorage s = settings();
    s.WriteString("Banco", "SQLSERVER");
    s.WriteString("Database", "h:" + db.database);
    s.WriteString("DirLog", logDir);
    s.WriteString("EndWeb", "http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    // ODBCSYSINI makes unixODBC read its system files from this folder, so the drivers registered
    // on the machine have no influence on which name is found. The runs below are started directly
    // because check() passes only the config folder.
    const std::map<std::string, std::string> env = {{"SVCWSTAVRO_CONFIG_DIR", config},
                                                    {"ODBCSYSINI", odbcDir}};

    RunResult r = RunToEnd({SVCW_EXECUTABLE, "/CHECK"}, env, scratch);
    EXPECT_EQ(checkLines(r.out).at("database connection"), "OK - DevartSQLServer") << r.out;
    EXPECT_NE(r.out.find("\n  ODBC driver ODBC Driver 18 for SQL Server (the first installed of "
                         "ODBC Driver 18 for SQL Server; ODBC Driver 17 for SQL Server; FreeTDS); "
                         "also installed: FreeTDS\n"),
              std::string::npos)
        << r.out;
    // Indexing gives an empty text when the line is missing, so the test fails with the output
    // shown, where at() would throw.
    EXPECT_NE(checkLines(r.out)["ODBC driver"].find(
                  "WARNING - ODBC Driver 18 for SQL Server encrypts the connection and checks the "
                  "server's certificate by default"),
              std::string::npos)
        << r.out;

    // A connect string that names its driver leaves nothing to search for, and Encrypt=no settles
    // the question the warning raised. Both the line about the chosen driver and the warning must
    // therefore be gone in the second run.
    writeFile(config + "/drivers.conf",
              "[DevartSQLServer]\nbackend = odbc\nconnect = DRIVER={ODBC Driver 18 for SQL "
              "Server};Database=${DataBase};Encrypt=no\n");
    r = RunToEnd({SVCW_EXECUTABLE, "/CHECK"}, env, scratch);
    EXPECT_EQ(checkLines(r.out).at("database connection"), "OK - DevartSQLServer") << r.out;
    EXPECT_EQ(checkLines(r.out).count("ODBC driver"), 0u) << r.out;
    EXPECT_EQ(r.out.find("  ODBC driver "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace svcw::test
