// The command line and the install and uninstall commands over a fake service manager.

#include "service/CommandLine.h"

#include <gtest/gtest.h>

#include "service/ServiceInstall.h"

namespace svcw::test {
namespace {

// One row of the table: the arguments to parse and what must come back. The silent flag is checked
// apart from the mode, so a row can expect Service together with silent.
struct ModeCase {
    std::vector<std::string> args;
    RunMode mode;
    bool silent;
};

class CommandLineModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CommandLineModes, SelectsTheMode) {
    CommandLine cl = parseCommandLine(GetParam().args);
    EXPECT_EQ(cl.mode(), GetParam().mode);
    EXPECT_EQ(cl.silent, GetParam().silent);
}

// A switch needs a leading slash or dash and must match as a whole, ignoring case, so "INSTALL",
// "/INSTALL:X" and "//INSTALL" all leave the default, Service. Unknown and empty arguments are
// skipped. With several switches a fixed ranking decides, not their order: "-check", "/console"
// gives Check although the console switch comes last, while "/Check", "/uninstall" gives
// Uninstall. The double dash is accepted for help and version, but a triple one is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineModes,
    ::testing::Values(ModeCase{{}, RunMode::Service, false},
                      ModeCase{{"/INSTALL"}, RunMode::Install, false},
                      ModeCase{{"-install"}, RunMode::Install, false},
                      ModeCase{{"x", "", "/Install"}, RunMode::Install, false},
                      ModeCase{{"/UNINSTALL", "/INSTALL"}, RunMode::Install, false},
                      ModeCase{{"-uninstall", "/silent"}, RunMode::Uninstall, true},
                      ModeCase{{"INSTALL"}, RunMode::Service, false},
                      ModeCase{{"/INSTALL:X"}, RunMode::Service, false},
                      ModeCase{{"//INSTALL"}, RunMode::Service, false},
                      ModeCase{{"/SILENT"}, RunMode::Service, true},
                      ModeCase{{"/console"}, RunMode::Console, false},
                      ModeCase{{"-CONSOLE", "/install"}, RunMode::Install, false},
                      ModeCase{{"/CHECK"}, RunMode::Check, false},
                      ModeCase{{"-check", "/console"}, RunMode::Check, false},
                      ModeCase{{"/Check", "/uninstall"}, RunMode::Uninstall, false},
                      // Asking for help or the version wins over every other switch.
                      ModeCase{{"/INSTALL", "--help"}, RunMode::Help, false},
                      ModeCase{{"-h", "/version"}, RunMode::Help, false},
                      ModeCase{{"/?"}, RunMode::Help, false},
                      ModeCase{{"-HELP"}, RunMode::Help, false},
                      ModeCase{{"/uninstall", "--version"}, RunMode::Version, false},
                      ModeCase{{"--helpme", "help", "?", "---version"}, RunMode::Service, false},
                      ModeCase{{"/CHECK", "-?"}, RunMode::Help, false}));

// Stands in for the system's service manager with a single flag for whether the service is
// registered. Each call is logged before it can throw, so failed attempts appear in the list too.
class FakeManager final : public ServiceManager {
  public:
    bool exists = false;
    std::vector<std::string> calls;
    void createService() override {
        calls.push_back("create");
        // Throwing before the flag changes leaves the existing registration as it was. The code
        // carried here is the source of the 1073 in the expected error text.
        if (exists) throw ESystemError(kErrorServiceExists);
        exists = true;
    }
    void deleteService() override {
        calls.push_back("delete");
        if (!exists) throw ESystemError(kErrorServiceDoesNotExist);
        exists = false;
    }
    std::string activateService() override {
        calls.push_back("activate");
        return {};
    }
};

TEST(InstallCommand, RegistersRunsTheHookAndSaysSo) {
    FakeManager m;
    int hooks = 0;
    auto out = installService(
        m, [&] { ++hooks; }, false);
    EXPECT_EQ(out.exitStatus, 0);
    EXPECT_EQ(out.out, "Service installed successfully\n");
    EXPECT_EQ(hooks, 1);
    // The failing hook test below sees no "activate", so together the two tests place the hook
    // between creation and activation.
    EXPECT_EQ(m.calls, (std::vector<std::string>{"create", "activate"}));

    // The first manager already holds a registered service, so a second install on it would throw.
    // The hook counter is shared, hence 2 at the end.
    FakeManager fresh;
    auto silent = installService(
        fresh, [&] { ++hooks; }, true);
    EXPECT_EQ(silent.exitStatus, 0) << "silent, when it works";
    EXPECT_EQ(silent.out, "");
    EXPECT_EQ(silent.err, "");
    EXPECT_EQ(hooks, 2);
}

// Silent is on here and the error text is still expected: the flag suppresses the success line,
// not failures.
TEST(InstallCommand, ExistingServiceFailsWithCode1073AndSkipsTheHook) {
    FakeManager m;
    m.exists = true;
    bool hook = false;
    auto out = installService(
        m, [&] { hook = true; }, true);
    EXPECT_FALSE(hook);
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err,
              "Service \"Serviço de Consulta Recall Tavro\" failed to install with error: "
              "\"System Error.  Code: 1073.\nThe specified service already exists.\"\n");
}

// The hook throws after the service was created, so the install has to delete it again, and the
// error reported must be the hook's own message.
TEST(InstallCommand, FailingHookUndoesTheRegistration) {
    FakeManager m;
    auto out = installService(
        m, [] { throw std::runtime_error("Unable to create key 'Software\\ZRM\\WSTavro'"); },
        false);
    EXPECT_FALSE(m.exists);
    EXPECT_EQ(m.calls, (std::vector<std::string>{"create", "delete"}));
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(out.err,
              "Service \"Serviço de Consulta Recall Tavro\" failed to install with error: "
              "\"Unable to create key 'Software\\ZRM\\WSTavro'\"\n");
}

TEST(UninstallCommand, MissingServiceFailsWithCode1060) {
    FakeManager m;
    auto out = uninstallService(m, true);
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(out.err,
              "Service \"Serviço de Consulta Recall Tavro\" failed to uninstall with error: "
              "\"System Error.  Code: 1060.\nThe specified service does not exist as an "
              "installed service.\"\n");
    // The failed attempt left the fake unregistered, so the flag is set by hand to let the same
    // manager go through a successful removal.
    m.exists = true;
    EXPECT_EQ(uninstallService(m, false).out, "Service uninstalled successfully\n");
    EXPECT_FALSE(m.exists);
}

}  // namespace
}  // namespace svcw::test
