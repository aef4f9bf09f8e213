// The service object: settings at start, the failure path, stop, and the timer rules with an
// injected clock.

#include "service/USvcWSTavro.h"

#include <gtest/gtest.h>

#include "ServiceFakes.h"
#include "TestSupport.h"
#include "util/Text.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

// Runs TSrvTavro through its start, timed cycles and stop against a fake settings store, data
// module and clock, so no test needs a database or waits in real time. What the start reads is
// seen again in dm.connectArgs and dm.logLines, and dm.events keeps the order of the calls. Once
// the start has armed the timer, a test moves the clock and calls tickIfDue, which runs the
// service's cycle and through it dm.cycle; the cycle's outcome sets the next due time.
struct ServiceFixture : ::testing::Test {
    FakeSettings settings;
    FakeDataModule dm;
    FakeMonotonicClock clock;
    TTimer timer{clock};
    TempDir tmp;
    // Declared last, because the service is built from the members above: members are made in this
    // order and destroyed in reverse.
    TSrvTavro srv{settings, dm, systemLog(tmp.path().string()), timer};

    // Begins with true, so false can only come from the service, which reports a failed start
    // through the argument.
    bool start() {
        bool started = true;
        srv.ServiceStart(started);
        return started;
    }
    // The failure line is written to a file in the folder given to systemLog, not through the data
    // module, whose lines the fake keeps in logLines.
    std::string failureLine() { return readFile(tmp.path() / "LogSrvWSTavro.txt"); }
};

struct DatabaseCase {
    const char* setting;
    const char* host;
    const char* database;
};

class DatabaseSplit : public ServiceFixture, public ::testing::WithParamInterface<DatabaseCase> {};

TEST_P(DatabaseSplit, HostIsTheTextBeforeTheFirstColon) {
    settings.values["Database"] = GetParam().setting;
    ASSERT_TRUE(start());
    EXPECT_EQ(srv.GHost, GetParam().host);
    EXPECT_EQ(srv.GDatabase, GetParam().database);
    EXPECT_EQ(dm.connectArgs[1], GetParam().host);
    EXPECT_EQ(dm.connectArgs[2], GetParam().database);
}

// Only the first colon splits: a:b:c gives host a and database b:c, and a text that starts with
// two colons gives an empty host and keeps the second colon. With no colon the whole text is the
// database.
INSTANTIATE_TEST_SUITE_P(Cases, DatabaseSplit,
                         ::testing::Values(DatabaseCase{"host:name", "host", "name"},
                                           DatabaseCase{"a:b:c", "a", "b:c"},
                                           DatabaseCase{":name", "", "name"},
                                           DatabaseCase{"host:", "host", ""},
                                           DatabaseCase{"TELURA", "", "TELURA"},
                                           DatabaseCase{"::srv:/db/x.fdb", "", ":srv:/db/x.fdb"}));

TEST_F(ServiceFixture, StartWithNoSettingsUsesTheDefaults) {
    ASSERT_TRUE(start());
    EXPECT_EQ(dm.connectArgs, (std::vector<std::string>{"O", "", "TELURA", "zrm", ""}));
    EXPECT_EQ(srv.DirLog, std::string(kDefaultLogFolder) + "LogSrvWSTavro.txt");
    EXPECT_TRUE(srv.LogAtivo);
    EXPECT_EQ(dm.lastDirLog, srv.DirLog);
    EXPECT_TRUE(dm.lastLogAtivo);
    EXPECT_EQ(dm.logLines, (std::vector<std::string>{
                               "Banco...: [ORACLE]\r\nHost....: []\r\nDatabase: [TELURA]\r\n"
                               "Usuario.: [zrm]\r\nServiço iniciado.\r\n"}));
    EXPECT_TRUE(timer.enabled());
    EXPECT_EQ(timer.interval(), 3000ms);
    // The order of the start: the data module made with the settings read, connect, record,
    // then arm; a later start closes the connection of the one before first.
    EXPECT_EQ(dm.snapshot()[0], "make");
    EXPECT_EQ(dm.snapshot()[1], "connect");
    ASSERT_TRUE(start());
    // Entry 2 is the first start's log record, so the second start begins at 3.
    EXPECT_EQ(dm.snapshot()[3], "close");
    EXPECT_EQ(dm.snapshot()[4], "make");
}

// A number setting out of its range (here one that libcurl would take as a negative time on
// Windows) works with its default, and the start's log says so in one line before its record.
TEST_F(ServiceFixture, NumberSettingOutOfItsRangeIsLoggedOnceAndGivesItsDefault) {
    settings.values["TotalTimeoutMs"] = "2147483648";
    settings.values["LockTimeoutSec"] = "ten";
    ASSERT_TRUE(start());
    // One line for each bad setting, then the start record. The order of the two is fixed as well,
    // TotalTimeoutMs first, which is not their order by name.
    ASSERT_EQ(dm.logLines.size(), 3U);
    EXPECT_EQ(dm.logLines[0],
              "TotalTimeoutMs \"2147483648\" is out of range (from 1 ms to 2147483647 ms): using "
              "90000 ms");
    EXPECT_EQ(dm.logLines[1],
              "LockTimeoutSec \"ten\" is not a whole number (from 1 s to 32767 s): using 30 s");
    EXPECT_NE(dm.logLines[2].find("Serviço iniciado."), std::string::npos);
}

TEST_F(ServiceFixture, StartPassesSettingsAsStoredAndKeepsThePasswordOutOfTheLog) {
    settings.values = {{"Banco", "firebird"},
                       {"Usuario", "SYSDBA"},
                       {"Senha", "s3cr;et"},
                       {"DirLog", "/srv/logs"},
                       {"Database", "db.example:/data/x.fdb"}};
    ASSERT_TRUE(start());
    // The kind letter keeps its case, and the semicolon in the password is neither cut nor
    // escaped.
    EXPECT_EQ(dm.connectArgs,
              (std::vector<std::string>{"f", "db.example", "/data/x.fdb", "SYSDBA", "s3cr;et"}));
    EXPECT_EQ(srv.DirLog, "/srv/logs" + std::string(kPathSeparator) + "LogSrvWSTavro.txt");
    for (const auto& line : dm.logLines) EXPECT_EQ(line.find("s3cr;et"), std::string::npos);
    EXPECT_EQ(srv.ResumoConfiguracao().find("s3cr"), std::string::npos);
}

TEST_F(ServiceFixture, LogFolderWithOrWithoutSeparatorGivesOneFilePath) {
    const std::string sep = kPathSeparator;
    // An empty folder must give the bare file name: a separator put in front would make it a path
    // from the root.
    for (auto [folder, expected] : std::vector<std::pair<std::string, std::string>>{
             {"logs" + sep, "logs" + sep + "LogSrvWSTavro.txt"},
             {"logs", "logs" + sep + "LogSrvWSTavro.txt"},
             {"", "LogSrvWSTavro.txt"}}) {
        settings.values["DirLog"] = folder;
        ASSERT_TRUE(start());
        EXPECT_EQ(srv.DirLog, expected) << folder;
    }
}

TEST_F(ServiceFixture, KindLetterIsTheFirstCharacterNotTheFirstByte) {
    // Ó takes two bytes in UTF-8, so cutting after one byte would hand over half a character.
    settings.values["Banco"] = "Ótimo";
    ASSERT_TRUE(start());
    EXPECT_EQ(dm.connectArgs[0], "Ó");
    // An empty stored kind is passed on as empty; the default is for an absent one.
    settings.values["Banco"] = "";
    ASSERT_TRUE(start());
    EXPECT_EQ(dm.connectArgs[0], "");
}

TEST_F(ServiceFixture, FailedConnectionDoesNotFailTheStart) {
    dm.connectResult = false;
    ASSERT_TRUE(start());
    EXPECT_EQ(dm.logLines.size(), 1u);
    EXPECT_TRUE(timer.enabled());
}

TEST_F(ServiceFixture, LogSwitchOffWritesNoStartRecord) {
    settings.values["LogAtivo"] = "FALSE";
    ASSERT_TRUE(start());
    EXPECT_TRUE(dm.logLines.empty());
}

TEST_F(ServiceFixture, FailureWhileReadingSettingsWritesTheLineWithCounterZero) {
    settings.values["Banco"] = "FIREBIRD";
    settings.throwOn = "Usuario";
    EXPECT_FALSE(start());
    EXPECT_FALSE(timer.enabled());
    // The file is in the code page of the process's locale.
    EXPECT_EQ(failureLine(), systemLogPorts().locale.toCodePage(
                                 "Erro ao iniciar serviço. Banco...: [FIREBIRD]\r\nHost....: []\r\n"
                                 "Database: [TELURA]\r\nUsuario.: []\r\n -> 0 <- \r\n"));
}

TEST_F(ServiceFixture, FailureWritingTheStartRecordWritesTheLineWithCounterOne) {
    // The record is written after the settings are read and before the timer is armed, so Usuario
    // already has its default and no cycle is due.
    dm.logThrows = true;
    EXPECT_FALSE(start());
    EXPECT_FALSE(timer.enabled());
    std::string line = failureLine();
    EXPECT_NE(line.find("Usuario.: [zrm]\r\n -> 1 <- \r\n"), std::string::npos) << line;
}

TEST_F(ServiceFixture, FailedStartWithoutTheFolderWritesNothing) {
    FakeSettings s;
    s.throwOn = "Banco";
    TSrvTavro other{s, dm, systemLog(tmp.file("missing")), timer};
    bool started = true;
    other.ServiceStart(started);
    EXPECT_FALSE(started);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("LogSrvWSTavro.txt")));
}

TEST_F(ServiceFixture, StopLogsDisarmsAndCloses) {
    ASSERT_TRUE(start());
    dm.events.clear();
    bool stopped = true;
    srv.ServiceStop(stopped);
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(timer.enabled());
    // The request is logged before the close and the end only after it, so a close that fails
    // leaves no line that says the service stopped.
    EXPECT_EQ(dm.snapshot(), (std::vector<std::string>{"log: Requisição de Parada.", "close",
                                                       "log: Serviço Parado."}));
}

TEST_F(ServiceFixture, StopThatCannotCloseIsRefusedWithTheTimerLeftDisarmed) {
    ASSERT_TRUE(start());
    dm.closeThrows = true;
    bool stopped = true;
    srv.ServiceStop(stopped);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(timer.enabled());
    EXPECT_EQ(dm.logLines.back(), "Requisição de Parada.");
}

TEST_F(ServiceFixture, CyclesAreSpacedFromTheEndOfTheLastOne) {
    ASSERT_TRUE(start());
    // With the start at T, the cycles run at T+3 s, T+16 s and T+77 s. The first ends at T+13 s;
    // the second fails at T+17 s, which makes the third due at T+23 s.
    const SteadyTime started = clock.value;
    EXPECT_EQ(timer.due(), started + 3000ms);

    clock.advance(2999ms);
    EXPECT_FALSE(timer.tickIfDue());
    clock.advance(1ms);

    // A clean cycle that takes 10 s: the next one comes 3 s after it ended.
    dm.cycle = [&] {
        EXPECT_FALSE(timer.enabled()) << "no tick pending while a cycle runs";
        clock.advance(10s);
    };
    ASSERT_TRUE(timer.tickIfDue());
    EXPECT_EQ(timer.due(), clock.value + 3000ms);

    // A failing cycle: its message is logged and the spacing is 6 s.
    clock.advance(3000ms);
    dm.cycle = [&] {
        clock.advance(1s);
        throw std::runtime_error("Banco fora do ar");
    };
    ASSERT_TRUE(timer.tickIfDue());
    EXPECT_EQ(dm.logLines.back(), "Banco fora do ar");
    EXPECT_EQ(timer.due(), clock.value + 6000ms);

    // Back to 3 s after the first clean cycle; missed ticks are not made up.
    clock.advance(60s);
    dm.cycle = nullptr;
    ASSERT_TRUE(timer.tickIfDue());
    // The tick before this one came 54 s late, yet it ran one cycle and left nothing due.
    EXPECT_FALSE(timer.tickIfDue());
    EXPECT_EQ(timer.due(), clock.value + 3000ms);
    EXPECT_EQ(dm.cycles, 3);
}

TEST_F(ServiceFixture, ErrorOutsideTheGeneralClassLeavesTheTimerDisarmed) {
    ASSERT_TRUE(start());
    clock.advance(3000ms);
    // An int is no std::exception, so it passes the service's handler and leaves tickIfDue. The
    // timer is not armed again, but ticking() must still be cleared on the way out.
    dm.cycle = [] { throw 42; };
    EXPECT_THROW(timer.tickIfDue(), int);
    EXPECT_FALSE(timer.enabled());
    EXPECT_FALSE(timer.ticking());
}

TEST(KindLetter, TakesOneCodePointAndSurvivesBrokenText) {
    EXPECT_EQ(firstUtf8Character("ORACLE"), "O");
    EXPECT_EQ(firstUtf8Character("€uro"), "€");
    EXPECT_EQ(firstUtf8Character("\xC3"), "\xC3");
    // E2 announces three bytes, but Z cannot continue the character, so only the first byte is
    // returned, not the two that fit.
    EXPECT_EQ(firstUtf8Character("\xE2\x82Z"), "\xE2");
}

}  // namespace
}  // namespace svcw::test
