// The dialog's test button on a real database: the data module's ConectaBanco against an
// embedded Firebird database, through the terminal form.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "DialogFakes.h"
#include "PtyTerminal.h"
#include "TestDatabases.h"
#include "TestSupport.h"
#include "UnusedHttpConnector.h"
#include "config/UConfig.h"
#include "data/udmSvTavro.h"
#include "platform/posix/dialog/TerminalConfigForm.h"

namespace svcw {
namespace {

TEST(DialogConnectionTest, OpensTheDatabaseAsTypedAndShowsTheDriversError) {
    test::TempDir dir;
    test::TestDatabase db(test::Backend::FirebirdEmbedded, dir);
    if (!db.available()) GTEST_SKIP() << db.skipReason();
    test::UnusedHttpConnector http;
    DataModuleSettings settings;
    settings.driversFile = db.driversFile;
    SteadyMonotonicClock clock;
    ActivityLog log(test::systemLog(), "", false);
    TdmSvTavro dm(test::testDriver(), log, http, clock, settings);
    // Both functions hold the data module by reference, so it has to outlive the dialog's thread,
    // which is joined further down.
    ConnectionTester tester{[&dm](const std::string& b, const std::string& h, const std::string& d,
                                  const std::string& u,
                                  const std::string& s) { return dm.ConectaBanco(b, h, d, u, s); },
                            [&dm] { return dm.errorMessage(); }};

    test::FakeStorage desc, reg;
    reg.values["Banco"] = "FIREBIRD";
    test::Pty pty;
    // The dialog blocks while it reads the terminal, so it runs on its own thread and the test
    // types at the other end. What it shares with the test is checked after the join.
    std::thread hook([&] {
        posix::TerminalConfigView view(pty.slave(), pty.slave());
        ServiceAfterInstall(desc, reg, view, tester);
    });
    pty.answer("Banco: [FIREBIRD] ", "\n");
    pty.answer("[TELURA] ", db.database + "\n");
    pty.answer("Usuário: [ZRM] ", db.user + "\n");
    pty.answer("Senha: [] ", db.password.empty() ? "-\n" : db.password + "\n");
    pty.answer("Diretório Log: ", "\n");
    pty.answer("Log Ativo (S/N) [S] ", "\n");
    // "T" runs the connection test and returns to this prompt; "E" below goes back through the
    // fields.
    pty.answer("O) Ok [O] ", "T\n");
    const bool ok = pty.waitFor("Conexão Ok!");
    pty.answer("O) Ok [O] ", "E\n");
    pty.answer("Banco: [FIREBIRD] ", "\n");
    // The folder "missing" does not exist, so the engine cannot open the file. The brackets now
    // hold the path typed in the first round, so the prompt is matched by its end.
    pty.answer("] ", dir.file("missing/base.fdb") + "\n");
    pty.answer("Usuário: ", "\n");
    pty.answer("Senha: ", "\n");
    pty.answer("Diretório Log: ", "\n");
    pty.answer("Log Ativo (S/N) [S] ", "\n");
    pty.answer("O) Ok [O] ", "T\n");
    // The "\r" ties the match to the end of the line, as the terminal sends a line end as CR LF.
    const bool failed = pty.waitFor("Erro ao Conectar\r");
    const bool detail = pty.waitFor("[Exception: ");
    const bool closed = pty.waitFor("]");
    // Ctrl-D, the terminal's end of input, closes the dialog in place of an answer.
    pty.answer("O) Ok [O] ", "\x04");
    hook.join();

    // The checks wait until the thread is joined: leaving the test with a joinable std::thread
    // would terminate the program.
    EXPECT_TRUE(ok) << pty.screen;
    EXPECT_TRUE(failed && detail && closed) << pty.screen;
    // The terminal shows the driver's text (its first line here: the terminal turns its line
    // ends into CR LF).
    ASSERT_EQ(dm.errorMessage().rfind("Exception: ", 0), 0u);
    // Without a line end, find returns npos and substr takes the whole text.
    EXPECT_NE(pty.screen.find("[" + dm.errorMessage().substr(0, dm.errorMessage().find('\n'))),
              std::string::npos);
    // Testing saves nothing; closing saves the values as they stand.
    EXPECT_EQ(reg.values["Database"], dir.file("missing/base.fdb"));
    EXPECT_EQ(desc.writes().size(), 1u);
}

}  // namespace
}  // namespace svcw
