// The dialog's logic with a scripted view in place of the widgets: what it shows, what it saves
// and in which order, the connection test, and what a failing write stops.

#include "config/UConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "DialogFakes.h"

namespace svcw {
namespace {

using test::FakeConnection;
using test::FakeStorage;

// Acts as the user: records what the dialog showed, then runs the scripted edits.
class ScriptedView final : public ConfigView {
  public:
    // May stay empty, in which case the dialog is closed without edits.
    std::function<void(TfrmConfig&)> user;
    std::vector<std::string> messages;
    std::optional<TfrmConfig> shown;  // a copy of the fields as the dialog opened
    int opened = 0;

    // Returning from here is what closing the dialog means to the hook, which then saves the form.
    // The copy is taken before the edits run, so shown keeps the opening state.
    void ShowModal(TfrmConfig& form) override {
        ++opened;
        shown.emplace(form);
        if (user) user(form);
    }
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// One installation with its own stores, view and connection. Set the fields before run; an
// exception from the hook passes through run to the test.
struct Install {
    FakeStorage desc;
    FakeStorage reg;
    ScriptedView view;
    FakeConnection db;

    void run() {
        const ConnectionTester t = db.tester();
        ServiceAfterInstall(desc, reg, view, t);
    }
};

TEST(ServiceAfterInstall, FirstInstallationShowsTheDialogDefaultsAndSavesThemInOrder) {
    Install i;
    i.run();

    EXPECT_EQ(i.desc.writes(),
              std::vector<std::string>{"Description=Executa chamadas a WebServices Tavro para "
                                       "integração ao DMS."});
    ASSERT_TRUE(i.view.shown);
    const TfrmConfig& f = *i.view.shown;
    EXPECT_EQ(f.cbxBancoText(), "ORACLE");
    EXPECT_EQ(f.edtDatabase, "TELURA");
    EXPECT_EQ(f.edtUsuario, "ZRM");  // the dialog's default, not the service start's "zrm"
    EXPECT_EQ(f.edtSenha, "");
    EXPECT_EQ(f.edtDirLog, "/var/log/svcwstavro/");
    EXPECT_TRUE(f.ckbLogAtivo);

    // The six reads come before the first write, so the dialog is filled from the state before
    // this installation. Reordering either group fails this comparison.
    EXPECT_EQ(i.reg.calls, (std::vector<std::string>{
                               "R Banco", "R Database", "R Usuario", "R Senha", "R DirLog",
                               "R LogAtivo", "W Banco=ORACLE", "W Database=TELURA", "W Usuario=ZRM",
                               "W Senha=", "W DirLog=/var/log/svcwstavro/", "W LogAtivo=TRUE"}));
}

TEST(ServiceAfterInstall, ReinstallationShowsTheSavedValues) {
    Install first;
    first.view.user = [](TfrmConfig& f) {
        // Index 2 is SQLSERVER; the list counts from 0 with ORACLE first.
        f.cbxBancoItemIndex = 2;
        f.edtDatabase = "srv:dms";
        f.edtUsuario = "sa";
        // These characters have a meaning in connection strings, so the test proves that the
        // password is stored and shown without being cut or escaped.
        f.edtSenha = "p;w=d}";
        f.edtDirLog = "/srv/log";
        f.ckbLogAtivo = false;
    };
    first.run();

    Install again;
    // The second run has no user script: the dialog opens and closes untouched. Saving must then
    // change nothing, and in particular "/srv/log/" must not gain a second separator.
    again.reg.values = first.reg.values;
    again.run();
    const TfrmConfig& f = *again.view.shown;
    EXPECT_EQ(f.cbxBancoText(), "SQLSERVER");
    EXPECT_EQ(f.edtDatabase, "srv:dms");
    EXPECT_EQ(f.edtUsuario, "sa");
    EXPECT_EQ(f.edtSenha, "p;w=d}");
    EXPECT_EQ(f.edtDirLog, "/srv/log/");
    EXPECT_FALSE(f.ckbLogAtivo);
    EXPECT_EQ(again.reg.values, first.reg.values);
}

TEST(ServiceAfterInstall, KindIsMatchedExactlyAndAnythingElseSavesAsOracle) {
    // Besides the four exact names, the cases cover another letter case, a trailing space, an
    // empty text and a bare first letter. Each of those falls back to ORACLE.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ORACLE", "ORACLE"},     {"FIREBIRD", "FIREBIRD"}, {"SQLSERVER", "SQLSERVER"},
        {"INFORMIX", "INFORMIX"}, {"Firebird", "ORACLE"},   {"oracle", "ORACLE"},
        {"FIREBIRD ", "ORACLE"},  {"", "ORACLE"},           {"F", "ORACLE"}};
    for (const auto& [stored, saved] : cases) {
        SCOPED_TRACE(stored);
        Install i;
        i.reg.values["Banco"] = stored;
        i.run();
        EXPECT_EQ(i.view.shown->cbxBancoText(), saved);
        // Closing the untouched dialog is enough to overwrite the stored text: "Firebird" is
        // replaced by "ORACLE".
        EXPECT_EQ(i.reg.values["Banco"], saved);
    }
}

TEST(ServiceAfterInstall, TextsAreSavedAsTypedAndTheLogFolderGetsItsSeparator) {
    struct Case {
        std::string dirLog, savedDirLog;
    };
    // A separator is added when the last character is not one, and spaces are kept, so " logs "
    // becomes " logs /". An empty folder stays empty; adding a separator there would turn it into
    // the root folder.
    for (const Case& c : std::vector<Case>{{"/srv/logs", "/srv/logs/"},
                                           {"/srv/logs/", "/srv/logs/"},
                                           {"", ""},
                                           {" logs ", " logs /"},
                                           {"/", "/"}}) {
        SCOPED_TRACE(c.dirLog);
        Install i;
        i.view.user = [&](TfrmConfig& f) {
            f.edtDirLog = c.dirLog;
            f.edtDatabase = "  db  ";
            // An emptied user name is saved empty and does not return to the default.
            f.edtUsuario = "";
            f.edtSenha = " senha com espaço ";
        };
        i.run();
        EXPECT_EQ(i.reg.values["DirLog"], c.savedDirLog);
        EXPECT_EQ(i.reg.values["Database"], "  db  ");
        EXPECT_EQ(i.reg.values["Usuario"], "");
        EXPECT_EQ(i.reg.values["Senha"], " senha com espaço ");
    }
}

TEST(ServiceAfterInstall, FailingWriteStopsTheStepAndKeepsWhatWasWrittenBefore) {
    // The number is the zero-based position of the write that fails, covering the six settings
    // from Banco to LogAtivo.
    for (int failing = 0; failing < 6; ++failing) {
        SCOPED_TRACE(failing);
        Install i;
        i.reg.failWrite = failing;
        try {
            i.run();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unable to create key 'Software\\ZRM\\WSTavro'");
        }
        // Earlier writes are not rolled back and later ones are not tried. With failing at 2,
        // Banco and Database are stored, Usuario throws, and two writes are counted.
        EXPECT_EQ(i.reg.writes().size(), static_cast<std::size_t>(failing));
    }
}

TEST(ServiceAfterInstall, FailingDescriptionNeverShowsTheDialog) {
    Install i;
    i.desc.failWrite = 0;
    i.desc.failText = "Unable to open key \"HKEY_LOCAL_MACHINE\\System\\x\" for write";
    EXPECT_THROW(i.run(), std::runtime_error);
    EXPECT_EQ(i.view.opened, 0);
    // Not even a read has happened: the description is written before the settings are touched.
    EXPECT_TRUE(i.reg.calls.empty());
}

TEST(ServiceAfterInstall, FactoryViewIsMadeOnlyAfterTheDescription) {
    int made = 0;
    // Counts its calls, which shows when the hook asks for a view, and hands out a new view each
    // time.
    const ConfigViewFactory makeView = [&] {
        ++made;
        auto v = std::make_unique<ScriptedView>();
        v->user = [](TfrmConfig& f) { f.edtUsuario = "typed"; };
        return v;
    };
    FakeConnection db;
    const ConnectionTester t = db.tester();

    FakeStorage desc, reg;
    // The first write to this store fails, so the hook must throw before it calls the factory.
    desc.failWrite = 0;
    EXPECT_THROW(ServiceAfterInstall(desc, reg, makeView, t), std::runtime_error);
    EXPECT_EQ(made, 0);

    FakeStorage desc2, reg2;
    ServiceAfterInstall(desc2, reg2, makeView, t);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(reg2.values["Usuario"], "typed");
}

TEST(btnTestarClick, SplitsTheDatabaseAtTheFirstColonAndPassesTheKindLetter) {
    struct Case {
        int item;
        std::string database, kind, host, base;
    };
    // Items 0 to 3 give the letters O, F, S and I. Without a colon the host is empty and the whole
    // text is the database. A leading colon also gives an empty host, and later colons stay in the
    // database, as in "srv:/d/b.fdb".
    const std::vector<Case> cases = {{0, "TELURA", "O", "", "TELURA"},
                                     {1, "srv:db", "F", "srv", "db"},
                                     {2, "srv:db", "S", "srv", "db"},
                                     {3, "db", "I", "", "db"},
                                     {1, ":srv:/d/b.fdb", "F", "", "srv:/d/b.fdb"},
                                     {2, "srv:", "S", "srv", ""},
                                     {0, "", "O", "", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.database);
        ScriptedView view;
        FakeConnection db;
        const ConnectionTester t = db.tester();
        // The form is built without the hook, so the button is tested with no store involved.
        TfrmConfig f(view, t);
        f.cbxBancoItemIndex = c.item;
        f.edtDatabase = c.database;
        f.edtUsuario = "u";
        f.edtSenha = "s";
        f.btnTestarClick();
        ASSERT_EQ(db.calls.size(), 1u);
        EXPECT_EQ(db.calls[0], (std::vector<std::string>{c.kind, c.host, c.base, "u", "s"}));
    }
}

TEST(btnTestarClick, ShowsTheOutcomeAndSavesNothing) {
    Install i;
    i.view.user = [&](TfrmConfig& f) {
        f.edtDatabase = "unsaved";
        f.btnTestarClick();
        // The tester was made before this change, so the fake has to look at its result and error
        // when it is called, not when the tester is created.
        i.db.result = true;
        f.btnTestarClick();
        i.db.result = false;
        i.db.error = "Exception: second";
        f.btnTestarClick();
        // Checked while the dialog is still open, because the hook saves as soon as it closes.
        EXPECT_TRUE(i.reg.writes().empty());
    };
    i.run();
    // Each press adds one message. A failure shows the error of that attempt in brackets on a
    // second line, and the success in between leaves nothing behind in the third message.
    EXPECT_EQ(i.view.messages,
              (std::vector<std::string>{"Erro ao Conectar\r\n[Exception: connection refused]",
                                        "Conexão Ok!", "Erro ao Conectar\r\n[Exception: second]"}));
    ASSERT_EQ(i.db.calls.size(), 3u);
    // Position 2 is the database name. It comes from the field as typed, not from the store.
    EXPECT_EQ(i.db.calls[0][2], "unsaved");
}

}  // namespace
}  // namespace svcw
