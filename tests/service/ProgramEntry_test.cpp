// The program entry's mode dispatch over fake adapters: which mode reaches which adapter, and
// the exit status each hands back.

#include "service/ProgramEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "NoDatabase.h"
#include "TestSupport.h"
#include "UnusedHttpConnector.h"
#include "config/UConfig.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::test {
namespace {

// Returns from ShowModal at once and leaves the form as it was, so code that opens the dialog runs
// to its end without a user.
class SilentView final : public ConfigView {
  public:
    void ShowModal(TfrmConfig&) override {}
    void ShowMessage(const std::string&) override {}
};

// Accepts a file and drops it, and gives an empty reason for every folder it is asked about.
class NoFolders final : public FolderWriter {
  public:
    void replaceFile(const std::string&, const std::string&, const std::string&) override {}
    std::string whyNotWritable(const std::string&) override { return {}; }
};

// Fills in only the error text of each outcome and leaves the other fields at their defaults, so a
// probe fails at once without touching the network.
class NoEndpoint final : public EndpointProbe {
  public:
    ResolveOutcome resolve(const std::string&) override {
        ResolveOutcome none;
        none.error = "no network here";
        return none;
    }
    ConnectOutcome connect(const std::string&, const RecallTransportSettings&) override {
        ConnectOutcome none;
        none.error = "no network here";
        return none;
    }
};

// Drops what it is given; the tests here look at calls, settings and printed text, not at events.
class NoEvents final : public EventLog {
  public:
    void write(EventKind, const std::string&, const std::string&) override {}
};

// Records every adapter the entry asks for; install and uninstall answer with a set status.
class FakeAdapters final : public ProgramAdapters {
  public:
    // The registry ports keep their keys under the given folder. A test that builds a second set
    // of ports on the same folder therefore reads and writes the same keys as the program under
    // test.
    explicit FakeAdapters(const std::filesystem::path& folder)
        : ports_(posix::makePosixRegistryPorts(folder)) {}

    // Names in the order the adapters were asked for. The getters for the name, events, http,
    // database, log ports and folder writers add nothing here, so an expected list says nothing
    // about them.
    std::vector<std::string> calls;
    int commandStatus = 0;
    // Off by default, so that a plain dispatch case doesn't get a "config view" entry from the
    // hook.
    bool runInstallHook = false;
    // What the platform says of who may write the log folder (for /CHECK).
    std::optional<std::string> logWriters;

    std::string executableName() override { return "SvcWSTavro"; }
    const RegistryPorts& registry() override {
        calls.push_back("registry");
        return ports_;
    }
    EventLog& events() override { return events_; }
    HttpConnector& http() override { return http_; }
    DatabaseDriver& database() override { return database_; }
    LogPorts logPorts() override { return systemLogPorts(); }
    FolderWriter& folderWriter() override { return folders_; }
    // With the hook enabled, wraps the description key it was handed and passes that to
    // showSettings before returning. The hook's writes and its "config view" call thus come after
    // the "install" entry.
    int install(bool silent, TRegStorage& MRegDesc, TRegStorage&,
                const std::function<void(ConfigStorage&)>& showSettings) override {
        calls.push_back(silent ? "install silent" : "install");
        if (runInstallHook) {
            ConfigStorageRef<TRegStorage> key(MRegDesc);
            showSettings(key);
        }
        return commandStatus;
    }
    int uninstall(bool silent, TRegStorage&) override {
        calls.push_back(silent ? "uninstall silent" : "uninstall");
        return commandStatus;
    }
    ConfigViewFactory configViews() override {
        calls.push_back("config view");
        return [] { return std::make_unique<SilentView>(); };
    }
    std::string settingsSource(const TRegStorage&) override {
        calls.push_back("settings source");
        return "fake";
    }
    std::unique_ptr<EndpointProbe> endpointProbe() override {
        calls.push_back("endpoint probe");
        return std::make_unique<NoEndpoint>();
    }
    std::function<std::optional<std::string>(const std::string& folder)> logFolderWriters()
        override {
        // Reads logWriters when called, not when handed out, so a value set later still counts.
        // The captured pointer means the function must not outlive this object.
        return [this](const std::string&) { return logWriters; };
    }
    std::unique_ptr<RequestSource> consoleRequests() override {
        calls.push_back("console requests");
        return nullptr;
    }
    std::unique_ptr<ServiceManagerLink> serviceManagerLink() override {
        calls.push_back("service manager link");
        return nullptr;  // not started by the service manager
    }

  private:
    RegistryPorts ports_;
    test::UnusedHttpConnector http_;
    NoEvents events_;
    NoFolders folders_;
    NoDatabase database_;
};

// One row of the dispatch table: commandStatus is what the fake install or uninstall would answer,
// exitStatus what runProgram must return. Keeping them apart lets a row show that the command's
// status was not used.
struct DispatchCase {
    std::vector<std::string> args;
    int commandStatus;
    int exitStatus;
    std::vector<std::string> calls;
};

// The rows without a command set commandStatus to 1 yet expect 0, so a status taken from the wrong
// place would show. For example, /UNINSTALL with status 1 must exit with 1 after "registry" and
// "uninstall", while --help with the same 1 must exit with 0 and an empty call list.
TEST(ProgramEntry, EachModeReachesItsAdapterAndHandsBackItsStatus) {
    const std::vector<DispatchCase> cases = {
        {{"/INSTALL"}, 0, 0, {"registry", "install"}},
        {{"/INSTALL", "/SILENT"}, 1, 1, {"registry", "install silent"}},
        {{"/UNINSTALL"}, 1, 1, {"registry", "uninstall"}},
        {{"/UNINSTALL", "/SILENT"}, 0, 0, {"registry", "uninstall silent"}},
        // Not started by the service manager: nothing else is asked for, and the status is 0.
        {{}, 1, 0, {"registry", "service manager link"}},
        // Answered by the platform's entry before anything is set up.
        {{"--help"}, 1, 0, {}},
        {{"--version"}, 1, 0, {}},
    };
    for (const DispatchCase& c : cases) {
        // A new folder and new adapters for each row keep keys and recorded calls from leaking
        // into the next one.
        TempDir tmp;
        FakeAdapters adapters(tmp.path());
        adapters.commandStatus = c.commandStatus;
        // Only the first argument labels a failure, so the silent and the plain row of a command
        // print the same label.
        const std::string shown = c.args.empty() ? "(none)" : c.args.front();
        EXPECT_EQ(runProgram(parseCommandLine(c.args), adapters), c.exitStatus) << shown;
        EXPECT_EQ(adapters.calls, c.calls) << shown;
    }
}

// /CHECK warns about a log folder that users other than the administrators may write, as the
// platform's adapter tells it, and says nothing of it otherwise.
TEST(ProgramEntry, CheckWarnsAboutALogFolderUsersCanWrite) {
    // Two passes over the same setup: one where the platform names a group, one where it names
    // nobody.
    for (const std::optional<std::string>& writers :
         {std::optional<std::string>("BUILTIN\\Users"), std::optional<std::string>()}) {
        SCOPED_TRACE(writers.value_or("nobody"));
        TempDir tmp;
        FakeAdapters adapters(tmp.path());
        adapters.logWriters = writers;
        // The trailing slash is part of the setting, and the expected warning below repeats the
        // folder with it.
        const std::string logFolder = tmp.file("log") + "/";
        std::filesystem::create_directories(logFolder);
        // Has to be stored before runProgram, which finds the setting through its own ports on the
        // same folder.
        makeMRegistro(posix::makePosixRegistryPorts(tmp.path())).WriteString("DirLog", logFolder);
        std::ostringstream out;
        // Redirects std::cout into a local buffer. The old buffer must be put back before out is
        // destroyed, or std::cout would be left pointing at a dead one.
        std::streambuf* const before = std::cout.rdbuf(out.rdbuf());
        runProgram(parseCommandLine({"/CHECK"}), adapters);
        std::cout.rdbuf(before);
        const std::string warning = logFolder +
                                    " may be written by users who are not administrators "
                                    "(BUILTIN\\Users)";
        // Compares two truth values, so one line covers both passes: the warning must be there
        // when writers are named and absent when they are not.
        EXPECT_EQ(out.str().find(warning) != std::string::npos, writers.has_value()) << out.str();
    }
}

// The install hook writes the description into the key the platform's install hands it, and
// shows the platform's dialog.
TEST(ProgramEntry, InstallHookWritesTheServiceKeyTheAdapterHandsIt) {
    TempDir tmp;
    FakeAdapters adapters(tmp.path());
    adapters.runInstallHook = true;
    // The exit status is the fake's default commandStatus of 0; a failure here ends the test, as
    // the checks below need a finished install.
    ASSERT_EQ(runProgram(parseCommandLine({"/INSTALL", "/SILENT"}), adapters), 0);
    EXPECT_EQ(adapters.calls,
              (std::vector<std::string>{"registry", "install silent", "config view"}));
    // Fresh ports on the same folder read what was really stored, not what the adapters' own ports
    // may hold.
    const RegistryPorts ports = posix::makePosixRegistryPorts(tmp.path());
    EXPECT_EQ(makeMRegDesc(ports).ReadString("Description", ""), std::string(kDescription));
    // The settings key must stay without a description: the empty default comes back, which shows
    // that the hook wrote to the service key and not to this one.
    EXPECT_EQ(makeMRegistro(ports).ReadString("Description", ""), "");
}

}  // namespace
}  // namespace svcw::test
