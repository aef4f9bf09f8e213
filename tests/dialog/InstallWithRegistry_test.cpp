// The install hook end to end on the real settings store (registry file and machine key in a
// folder of the test's own) with the terminal form: first installation, reinstallation, a kind
// stored in another letter case, and a store that cannot be written.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "DialogFakes.h"
#include "PtyTerminal.h"
#include "TestSupport.h"
#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "platform/posix/dialog/TerminalConfigForm.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw {
namespace {

struct Store {
    explicit Store(const std::filesystem::path& folder)
        : ports(posix::makePosixRegistryPorts(folder)),
          MRegistro(std::string(kSettingsKey), ports, std::string(kSenhaValueName)),
          MRegDesc(std::string(kServiceKey), RegistryPorts{ports.keys, nullptr}) {}
    RegistryPorts ports;
    TRegStorage MRegistro;
    TRegStorage MRegDesc;
};

// Runs the install hook on a terminal form while script answers on the other end.
// Returns everything the terminal showed.
template <class Script>
std::string install(Store& s, test::FakeConnection& db, Script script) {
    test::Pty pty;
    const ConnectionTester tester = db.tester();
    std::exception_ptr failure;
    std::thread hook([&] {
        try {
            posix::TerminalConfigView view(pty.slave(), pty.slave());
            ConfigStorageRef<TRegStorage> desc(s.MRegDesc), reg(s.MRegistro);
            ServiceAfterInstall(desc, reg, view, tester);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    script(pty);
    hook.join();
    pty.drain();
    if (failure) std::rethrow_exception(failure);
    return pty.screen;
}

TEST(InstallWithRegistry, FirstInstallationIsReadBackByTheNextOne) {
    test::TempDir tmp;
    Store s(tmp.path() / "cfg");
    test::FakeConnection db;
    install(s, db, [](test::Pty& pty) {
        pty.answer("Banco: [ORACLE] ", "2\n");
        pty.answer("[TELURA] ", "/dados/dms.fdb\n");
        pty.answer("Usuário: [ZRM] ", "SYSDBA\n");
        pty.answer("Senha: [] ", "pw;1 ç\n");
        pty.answer("Diretório Log: [/var/log/svcwstavro/] ", "/srv/logs\n");
        pty.answer("Log Ativo (S/N) [S] ", "\n");
        pty.answer("O) Ok [O] ", "O\n");
    });

    EXPECT_EQ(s.MRegDesc.ReadString("Description", ""),
              "Executa chamadas a WebServices Tavro para integração ao DMS.");
    EXPECT_EQ(s.MRegistro.ReadString("Banco", ""), "FIREBIRD");
    EXPECT_EQ(s.MRegistro.ReadString("Database", ""), "/dados/dms.fdb");
    EXPECT_EQ(s.MRegistro.ReadString("Usuario", ""), "SYSDBA");
    EXPECT_EQ(s.MRegistro.ReadString("Senha", ""), "pw;1 ç");
    EXPECT_EQ(s.MRegistro.readValue("Senha")->type, regtype::Binary);  // kept protected
    EXPECT_EQ(s.MRegistro.ReadString("DirLog", ""), "/srv/logs/");
    EXPECT_EQ(s.MRegistro.ReadString("LogAtivo", ""), "TRUE");

    // Reinstallation: the dialog opens with the saved values; closing it keeps them.
    const std::string before = test::readFile(tmp.path() / "cfg" / "registry.reg");
    install(s, db, [](test::Pty& pty) {
        pty.answer("Banco: [FIREBIRD] ", "\n");
        pty.answer("[/dados/dms.fdb] ", "\n");
        pty.answer("Usuário: [SYSDBA] ", "\n");
        pty.answer("Senha: [******] ", "\n");
        pty.answer("Diretório Log: [/srv/logs/] ", "\n");
        pty.answer("Log Ativo (S/N) [S] ", "\x04");
    });
    EXPECT_EQ(s.MRegistro.ReadString("Senha", ""), "pw;1 ç");
    EXPECT_EQ(s.MRegistro.ReadString("DirLog", ""), "/srv/logs/");
    EXPECT_EQ(s.MRegistro.ReadString("Banco", ""), "FIREBIRD");
    EXPECT_TRUE(db.calls.empty());
    // The password is nowhere in the file in plain text.
    EXPECT_EQ(test::readFile(tmp.path() / "cfg" / "registry.reg").find("pw;1"), std::string::npos);
    EXPECT_EQ(before.find("pw;1"), std::string::npos);
}

TEST(InstallWithRegistry, KindInAnotherLetterCaseIsShownAndSavedAsOracle) {
    test::TempDir tmp;
    Store s(tmp.path() / "cfg");
    s.MRegistro.WriteString("Banco", "Firebird");
    test::FakeConnection db;
    install(s, db, [](test::Pty& pty) { pty.answer("Banco: [ORACLE] ", "\x04"); });
    EXPECT_EQ(s.MRegistro.ReadString("Banco", ""), "ORACLE");
}

TEST(InstallWithRegistry, StoreThatCannotBeWrittenStopsBeforeTheDialog) {
    test::TempDir tmp;
    test::writeFile(tmp.path() / "not-a-folder", "x");  // even root cannot create a key below it
    Store s(tmp.path() / "not-a-folder" / "cfg");
    test::FakeConnection db;
    try {
        install(s, db, [](test::Pty&) {});
        ADD_FAILURE() << "the description was written";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("System\\CurrentControlSet\\Services\\SrvTavro"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(s.MRegistro.keyExists());
}

}  // namespace
}  // namespace svcw
