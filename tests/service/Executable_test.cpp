// The SvcWSTavro executable itself: started without systemd, install and uninstall into
// temporary unit and configuration folders, the unit's hardening, and the status reports a
// notify socket receives.

#include <gtest/gtest.h>
#include <regex.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

#include "ProcessRunner.h"
#include "TestSupport.h"
#include "config/RegStorage.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program as a child process and judges it from outside, by its exit code, its
// output, the unit file, the registry keys and the datagrams it sends. Folders gives each test its
// own temporary tree and hands it to the program through environment variables, while key()
// prepares or reads the same registry from the test's process. Command-line tests go through
// run(), which waits for the program to end; the service test keeps a ChildProcess running and
// steers it with signals. NotifySocket must be bound before that child starts.
const std::string kExe = SVCW_EXECUTABLE;

// Whether a POSIX extended expression matches in text; the text of its first group goes to
// *group. (std::regex draws a false -Wmaybe-uninitialized from GCC 12 in the sanitizer build.)
bool matches(const std::string& text, const char* pattern, std::string* group = nullptr) {
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED) != 0) {
        ADD_FAILURE() << "bad expression " << pattern;
        return false;
    }
    // Room for two matches: m[0] is the whole match, m[1] the first group.
    regmatch_t m[2];
    const bool found = regexec(&re, text.c_str(), 2, m, 0) == 0;
    // The expression can go before m is used, because m holds offsets into text and no pointers
    // into re.
    regfree(&re);
    // A group that took no part in the match has rm_so -1; *group then keeps its former value.
    if (found && group != nullptr && m[1].rm_so >= 0)
        *group = text.substr(static_cast<std::size_t>(m[1].rm_so),
                             static_cast<std::size_t>(m[1].rm_eo - m[1].rm_so));
    return found;
}

// tmp is declared first because the three paths are built from it. The constructor makes units and
// scratch but leaves config out, so that a test can check that the program did not create it;
// tests that need it beforehand create it themselves.
struct Folders : ::testing::Test {
    TempDir tmp;
    std::string config = tmp.file("config");
    std::string units = tmp.file("units");
    std::string scratch = tmp.file("scratch");
    Folders() {
        fs::create_directories(units);
        fs::create_directories(scratch);
    }
    std::map<std::string, std::string> env() const {
        return {{"SVCWSTAVRO_CONFIG_DIR", config}, {"SVCWSTAVRO_UNIT_DIR", units}, {"DISPLAY", ""}};
    }
    // The program's own path goes in front as argv[0], so callers pass only the arguments.
    RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), kExe);
        return runToEnd(args, env(), scratch);
    }
    // Each call builds a new storage over config, the folder env() names to the program, so
    // settings written here are there for the next run and keys written by a run can be read back.
    TRegStorage key(std::string_view root) const {
        return TRegStorage(std::string(root), posix::makePosixRegistryPorts(config), "Senha");
    }
    std::string unitFile() const { return units + "/SrvTavro.service"; }
};

TEST_F(Folders, StartWithoutSystemdWritesOneErrorAndTouchesNothing) {
    fs::create_directories(config);
    key(kSettingsKey).WriteString("DirLog", tmp.file("log"));
    // The log folder has to exist: fs::is_empty throws on a missing path, and the check at the end
    // would then say nothing about logging.
    fs::create_directories(tmp.file("log"));
    RunResult r = run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(matches(r.err,
                        "^SvcWSTavro\\[[0-9]+\\]: The service process could not connect to "
                        "the service controller\\.\n$"))
        << r.err;
    EXPECT_TRUE(fs::is_empty(tmp.file("log")));
}

TEST_F(Folders, HelpAndVersionAnswerWithoutTouchingAnything) {
    for (const std::string arg : {"--help", "-h", "/?"}) {
        // Together with /INSTALL: asking must not install.
        RunResult r = run({"/INSTALL", arg});
        EXPECT_EQ(r.status, 0) << arg;
        EXPECT_EQ(r.err, "") << arg;
        EXPECT_TRUE(r.out.starts_with("Usage: SvcWSTavro ")) << arg << ": " << r.out;
        EXPECT_NE(r.out.find("Settings: " + config + "/registry.reg"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("/var/log/svcwstavro/"), std::string::npos) << r.out;
        EXPECT_TRUE(r.out.ends_with("See SvcWSTavro(8).\n")) << r.out;
    }
    RunResult v = run({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.err, "");
    EXPECT_TRUE(matches(v.out, "^SvcWSTavro [0-9]+\\.[0-9]+\\.[0-9]+\n$")) << v.out;
    // Holds because the fixture never creates config, and covers all four runs above, three of
    // them with /INSTALL among their arguments.
    EXPECT_FALSE(fs::exists(config)) << "no settings written";
    EXPECT_FALSE(fs::exists(unitFile())) << "nothing installed";
}

TEST_F(Folders, InstallAndUninstallWithTheirMessagesAndCodes) {
    RunResult first = run({"/INSTALL"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "Service installed successfully\n");
    ASSERT_TRUE(fs::exists(unitFile()));
    // The path stands in double quotes, in the unit as in ImagePath below, so both checks include
    // the quotes.
    EXPECT_NE(readFile(unitFile()).find("ExecStart=\"" + kExe + "\""), std::string::npos);

    auto service = key(kServiceKey);
    EXPECT_EQ(service.ReadString("DisplayName", ""), "Serviço de Consulta Recall Tavro");
    EXPECT_EQ(service.ReadString("Description", ""),
              "Executa chamadas a WebServices Tavro para integração ao DMS.");
    EXPECT_EQ(service.readValue("Start"), RegValue::dword(2));
    EXPECT_EQ(service.readValue("Type"), RegValue::dword(0x10));
    EXPECT_EQ(service.ReadString("ImagePath", ""), "\"" + kExe + "\"");
    // With no dialog to show, the stored values (or the defaults) are saved unchanged.
    EXPECT_EQ(key(kSettingsKey).ReadString("Banco", ""), "ORACLE");

    // Another spelling of the switch, with a dash and in lower case. /SILENT does not hide a
    // failure: the message still goes to stderr and the exit code is 1.
    RunResult again = run({"-install", "/SILENT"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err,
              "Service \"Serviço de Consulta Recall Tavro\" failed to install with error: "
              "\"System Error.  Code: 1073.\nThe specified service already exists.\"\n");

    RunResult removed = run({"/Uninstall"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "Service uninstalled successfully\n");
    EXPECT_FALSE(fs::exists(unitFile()));
    // The service key goes with the uninstall but the settings key does not, so a later install
    // finds the stored settings again.
    EXPECT_FALSE(key(kServiceKey).keyExists());
    EXPECT_TRUE(key(kSettingsKey).keyExists()) << "the settings stay";

    RunResult missing = run({"/UNINSTALL"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "Service \"Serviço de Consulta Recall Tavro\" failed to uninstall with error: "
              "\"System Error.  Code: 1060.\nThe specified service does not exist as an "
              "installed service.\"\n");
}

TEST_F(Folders, SilentInstallSaysNothingWhenItWorks) {
    RunResult r = run({"/install", "/silent"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(unitFile()));
}

TEST_F(Folders, FailingInstallHookUndoesTheRegistration) {
    // The password cannot be protected in a folder that others may write (the machine key is
    // refused there), so the hook fails after the description.
    fs::create_directories(config);
    // Set after the creation, since the umask can take the write bits for others away from a newly
    // made folder.
    fs::permissions(config, fs::perms::all);
    RunResult r = run({"/INSTALL", "/SILENT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("Service \"Serviço de Consulta Recall Tavro\" failed to install with "
                   "error: \"Unable to open key \"HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro\" "
                   "for write\"\n"),
        std::string::npos)
        << r.err;
    // Both traces of a registration are checked, the unit file and the service key, since undoing
    // one alone would leave a half-installed service.
    EXPECT_FALSE(fs::exists(unitFile()));
    EXPECT_FALSE(key(kServiceKey).keyExists());
}

TEST_F(Folders, InstalledUnitVerifiesAndIsHardened) {
    // The shell's command -v gives a non-zero status when the tool is absent; the test is then
    // skipped, not failed.
    if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    ASSERT_EQ(run({"/INSTALL", "/SILENT"}).status, 0);
    const std::string out = scratch + "/analyze.txt";
    EXPECT_EQ(
        // --man=no: the manual page the unit names comes with the installation, not the build.
        std::system(
            ("systemd-analyze verify --man=no '" + unitFile() + "' >'" + out + "' 2>&1").c_str()),
        0)
        << readFile(out);
    // The exit status is not looked at here; the figure is taken from the report. The redirection
    // overwrites the output of verify, so the file read next holds this report alone.
    std::system(("systemd-analyze security --offline=yes '" + unitFile() + "' >'" + out + "' 2>&1")
                    .c_str());
    std::string level;
    std::string report = readFile(out);
    // [^:]+ passes over the unit's name up to the colon and the group takes the number: "exposure
    // level for SrvTavro.service: 1.8" gives "1.8".
    ASSERT_TRUE(matches(report, "exposure level for [^:]+: ([0-9.]+)", &level)) << report;
    // systemd rates exposure from 0 to 10, lower meaning more confined, so a directive dropped
    // from the unit can push the figure over this limit.
    EXPECT_LE(std::stod(level), 2.0) << report;
    // What the service must still be able to do.
    std::string unit = readFile(unitFile());
    EXPECT_NE(unit.find("LogsDirectory=svcwstavro"), std::string::npos);
    EXPECT_EQ(unit.find("InaccessiblePaths=/etc"), std::string::npos);
}

// A notify socket of our own, as systemd would hold it.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& path) : path_(path) {
        // A datagram socket keeps each report a message of its own, and close-on-exec keeps the
        // descriptor out of the child started later.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            throw std::runtime_error("bind notify socket");
        }
        // recv gives up after one second, so that waitFor can look at its deadline even when
        // nothing arrives.
        timeval tv{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~NotifySocket() { ::close(fd_); }
    // Messages received until one contains what, within the time limit.
    bool waitFor(const std::string& what, std::chrono::seconds limit = 60s) {
        // Only datagrams received during this call are searched. Earlier ones stay in messages but
        // are not looked at again, so callers must wait for the states in the order in which they
        // are sent. Since one recv may block for a second, the limit can be overrun by about that
        // much.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            char buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                messages.emplace_back(buf, static_cast<std::size_t>(n));
                if (messages.back().find(what) != std::string::npos) return true;
            }
        }
        return false;
    }
    std::vector<std::string> messages;

  private:
    std::string path_;
    int fd_ = -1;
};

TEST_F(Folders, ServiceModeReportsEveryStateToTheNotifySocket) {
    fs::create_directories(config);
    fs::create_directories(tmp.file("log"));
    key(kSettingsKey).WriteString("DirLog", tmp.file("log"));
    // A database kind that cannot connect here: the start still succeeds.
    key(kSettingsKey).WriteString("Banco", "SQLSERVER");
    key(kSettingsKey).WriteString("Database", "127.0.0.1,1:none");
    // Bound before the child starts, so that its first report already finds a receiver.
    NotifySocket notify(tmp.file("notify.sock"));
    auto e = env();
    e["NOTIFY_SOCKET"] = tmp.file("notify.sock");
    // No arguments, as in the start without systemd above; here NOTIFY_SOCKET is set, and the
    // program runs as a service until it is told to stop.
    ChildProcess child({kExe}, e, scratch + "/out", scratch + "/err");

    ASSERT_TRUE(notify.waitFor("READY=1")) << readFile(scratch + "/err");
    // front() is the very first datagram, so the pending state must be reported before anything
    // else. The extension is in microseconds: 5000000 is 5 s.
    EXPECT_NE(notify.messages.front().find("STATUS=Start pending"), std::string::npos);
    EXPECT_NE(notify.messages.front().find("EXTEND_TIMEOUT_USEC=5000000"), std::string::npos);
    // Each signal is sent only after the state before it has been reported, so the expected
    // reports cannot overlap.
    child.signal(SIGUSR1);
    ASSERT_TRUE(notify.waitFor("STATUS=Paused"));
    child.signal(SIGUSR2);
    ASSERT_TRUE(notify.waitFor("STATUS=Running"));
    child.signal(SIGTERM);
    ASSERT_TRUE(notify.waitFor("STOPPING=1"));
    EXPECT_EQ(child.wait(), 0);
    // The child has already ended, but a datagram it sent stays queued in this socket, so a short
    // limit is enough.
    ASSERT_TRUE(notify.waitFor("STATUS=Stopped", 5s));

    std::string log = readFile(tmp.file("log") + "/LogSrvWSTavro.txt");
    EXPECT_NE(log.find("Serviço iniciado."), std::string::npos) << log;
    EXPECT_NE(log.find("Requisição de Parada."), std::string::npos) << log;
    EXPECT_NE(log.find("Serviço Parado."), std::string::npos) << log;
}

}  // namespace
}  // namespace svcw::test
