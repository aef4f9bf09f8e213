// The terminal form through a real pseudo-terminal, answered the way an administrator would,
// and the one line written when there is neither a display nor a terminal.

#include "platform/posix/dialog/TerminalConfigForm.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "DialogFakes.h"
#include "PtyTerminal.h"
#include "platform/posix/dialog/ConfigDialogFactory.h"

namespace svcw::posix {
namespace {

using test::FakeConnection;
using test::FakeStorage;
using test::Pty;

// Runs the install hook on a second thread while the test thread plays the keyboard. The tester is
// built from db, so db has to stay declared before it.
struct TerminalInstall {
    FakeStorage desc, reg;
    FakeConnection db;
    ConnectionTester tester = db.tester();
    Pty pty;
    std::thread form;

    // Fill reg and db before calling this, because the hook's thread uses them from here on. The
    // test may look at them again after the join.
    void start() {
        form = std::thread([this] {
            TerminalConfigView view(pty.slave(), pty.slave());
            ServiceAfterInstall(desc, reg, view, tester);
        });
    }
    // Destroying a thread that is still joinable ends the process, and the hook works on the
    // members above. The join waits for the hook to return, so a script has to bring the dialog to
    // its end.
    ~TerminalInstall() {
        if (form.joinable()) form.join();
    }
};

TEST(TerminalForm, AdministratorEditsTestsAndSaves) {
    TerminalInstall t;
    t.reg.values = {{"Banco", "ORACLE"}, {"Senha", "antiga"}, {"LogAtivo", "TRUE"}};
    t.db.error = "Exception: login failed";
    t.start();
    // Empty keys type nothing: the call waits for the text and moves the search position past it.
    t.pty.answer("Configuração", "");
    t.pty.answer("Banco: [ORACLE] ", "9\n");  // not an item: asked again
    t.pty.answer("Opção inválida.", "");
    t.pty.answer("Banco: [ORACLE] ", "3\n");
    t.pty.answer("Host/Database: (Para SQLServer e Informix, informar o Host:Database) [TELURA] ",
                 "srv:dms\n");
    t.pty.answer("Usuário: [ZRM] ", "sa\n");
    // The six stars stand for the six letters of the stored "antiga". The eight characters typed
    // here come back as eight stars in the second round.
    t.pty.answer("Senha: [******] ", "s3cr3t;x\n");
    t.pty.answer("Diretório Log: [/var/log/svcwstavro/] ", "-\n");  // emptied
    t.pty.answer("Log Ativo (S/N) [S] ", "n\n");
    t.pty.answer("T) Testar Conexão ao Banco  E) Editar  O) Ok [O] ", "t\n");
    t.pty.answer("Erro ao Conectar\r", "");
    t.pty.answer("[Exception: login failed]", "");
    t.pty.answer("T) Testar Conexão ao Banco  E) Editar  O) Ok [O] ", "e\n");
    // A second round shows what was typed; Enter keeps it.
    t.pty.answer("Banco: [SQLSERVER] ", "\n");
    t.pty.answer("[srv:dms] ", "\n");
    t.pty.answer("Usuário: [sa] ", "\n");
    t.pty.answer("Senha: [********] ", "\n");
    t.pty.answer("Diretório Log: [] ", "/srv/log\n");
    t.pty.answer("Log Ativo (S/N) [N] ", "\n");
    t.pty.answer("O) Ok [O] ", "\n");
    t.form.join();

    EXPECT_EQ(t.pty.screen.find("s3cr3t"), std::string::npos) << "password echoed";
    ASSERT_EQ(t.db.calls.size(), 1u);
    // Menu number 3 is SQLSERVER, passed on as "S", and "srv:dms" is split at the colon into host
    // and database.
    EXPECT_EQ(t.db.calls[0], (std::vector<std::string>{"S", "srv", "dms", "sa", "s3cr3t;x"}));
    // The second round decides what is saved: the log folder emptied in the first round ends as
    // "/srv/log/", while the fields answered with Enter keep the first round's text.
    EXPECT_EQ(t.reg.writes(),
              (std::vector<std::string>{"Banco=SQLSERVER", "Database=srv:dms", "Usuario=sa",
                                        "Senha=s3cr3t;x", "DirLog=/srv/log/", "LogAtivo=FALSE"}));
}

// The kind was already answered when input ends, so FIREBIRD replaces INFORMIX. Fields that were
// not reached keep their stored value or the default.
TEST(TerminalForm, EndOfInputClosesAndSavesTheValuesAsTheyStand) {
    TerminalInstall t;
    t.reg.values = {{"Banco", "INFORMIX"}, {"Usuario", "informix"}};
    t.start();
    t.pty.answer("Banco: [INFORMIX] ", "2\n");
    t.pty.answer("[TELURA] ", "\x04");  // Ctrl+D at the start of a line
    t.form.join();
    EXPECT_TRUE(t.db.calls.empty());
    EXPECT_EQ(t.reg.writes(),
              (std::vector<std::string>{"Banco=FIREBIRD", "Database=TELURA", "Usuario=informix",
                                        "Senha=", "DirLog=/var/log/svcwstavro/", "LogAtivo=TRUE"}));
}

TEST(TerminalForm, PasswordPromptLeavesEchoOnAfterwards) {
    TerminalInstall t;
    t.start();
    t.pty.answer("Banco: ", "\n");
    t.pty.answer("[TELURA] ", "\n");
    t.pty.answer("[ZRM] ", "\n");
    t.pty.answer("Senha: [] ", "oculta\n");
    t.pty.answer("Diretório Log: ", "/visivel\n");
    // The prompt was consumed by the call before, so this text can come only from the terminal
    // echoing the keys.
    t.pty.answer("/visivel", "");  // echoed again
    t.pty.answer("Log Ativo (S/N) [S] ", "\x04");
    t.form.join();
    EXPECT_EQ(t.pty.screen.find("oculta"), std::string::npos);
    EXPECT_EQ(t.reg.values["Senha"], "oculta");
}

// The form runs in a child process because the interrupt has to end a whole process, which would
// be the test program itself if a thread were used.
TEST(TerminalForm, InterruptAtThePasswordGivesTheTerminalItsEchoBack) {
    Pty pty;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FakeStorage desc, reg;
        FakeConnection db;
        TerminalConfigView view(pty.slave(), pty.slave());
        ServiceAfterInstall(desc, reg, view, db.tester());
        // Leaves without running the exit handlers and static destructors the child inherited from
        // the test program.
        _exit(0);
    }
    pty.answer("Banco: ", "\n");
    pty.answer("[TELURA] ", "\n");
    pty.answer("[ZRM] ", "\n");
    // The result is kept and checked later, so that a missing prompt does not skip ending and
    // reaping the child.
    const bool asked = pty.waitFor("Senha: [] ");
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_EQ(t.c_lflag & ECHO, 0u);
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(asked);
    // The child must die of the signal itself. An ordinary exit after restoring the echo would
    // fail here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    // Terminal settings belong to the device, not to the process, so this descriptor shows what
    // the child left behind.
    ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
    EXPECT_NE(t.c_lflag & ECHO, 0u);
}

// Runs the install hook with the view the factory picks, with stdin and stderr replaced.
TEST(NoDialog, WithoutDisplayOrTerminalSavesTheValuesReadAndSaysSo) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const int savedIn = dup(STDIN_FILENO), savedErr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(devNull);
    // Descriptor 2 is now the last write end. Putting the real stderr back closes it, which lets
    // the read loop below reach the end of the pipe.
    close(err[1]);
    const char* display = getenv("DISPLAY");
    // Copied because the pointer from getenv may not survive the unsetenv below.
    const std::string keptDisplay = display != nullptr ? display : "";
    unsetenv("DISPLAY");

    FakeStorage desc, reg;
    reg.values = {{"Banco", "FIREBIRD"}, {"Database", "/dados/dms.fdb"}, {"DirLog", "/x"}};
    FakeConnection db;
    ServiceAfterInstall(desc, reg, &makePosixConfigView, db.tester());

    dup2(savedIn, STDIN_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedIn);
    close(savedErr);
    if (!keptDisplay.empty()) setenv("DISPLAY", keptDisplay.c_str(), 1);
    // Reading starts after the hook has returned, so its output has to fit in the pipe's buffer or
    // the hook would block.
    std::string said;
    char buf[512];
    ssize_t n = 0;
    while ((n = read(err[0], buf, sizeof buf)) > 0) said.append(buf, static_cast<std::size_t>(n));
    close(err[0]);

    EXPECT_EQ(said,
              "Configuração: sem tela gráfica nem terminal; as configurações lidas foram "
              "gravadas sem alteração.\n");
    // The values still pass through the form: "/x" gains its separator, and the fields missing
    // from the store are written with their defaults.
    EXPECT_EQ(reg.writes(),
              (std::vector<std::string>{"Banco=FIREBIRD", "Database=/dados/dms.fdb", "Usuario=ZRM",
                                        "Senha=", "DirLog=/x/", "LogAtivo=TRUE"}));
}

}  // namespace
}  // namespace svcw::posix
