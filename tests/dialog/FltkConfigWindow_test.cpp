// The FLTK window on a private Xvfb: its controls against the dialog's layout table, and a run
// driven with xdotool the way a person would use it (typing, Tab, the test button, the message
// box, Esc and Enter, the close box), with screenshots left in the build folder.

#include "platform/posix/dialog/FltkConfigWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Secret_Input.H>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DialogFakes.h"
#include "XDisplayHelpers.h"

namespace svcw::posix {
namespace {

using test::FakeConnection;
using test::FakeStorage;
using test::runCommand;

class FltkWindow : public ::testing::Test {
  protected:
    // One X server serves the whole suite, because FLTK opens its display once per process and
    // could not move to another server between tests.
    static void SetUpTestSuite() { xvfb_ = new test::XvfbServer(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }
    static test::XvfbServer* xvfb_;
};
test::XvfbServer* FltkWindow::xvfb_ = nullptr;

// One row of the layout table. left and top count from the parent's corner, and a null text means
// that the widget must have no label at all.
struct Placement {
    const char* name;
    Fl_Widget* widget;
    Fl_Widget* parent;  // nullptr: the window
    int left, top, width, height;
    const char* text;
};

TEST_F(FltkWindow, ControlsMatchTheLayoutTable) {
    ConfigWindow w;
    Fl_Double_Window* win = w.frmConfig.get();
    EXPECT_STREQ(win->label(), "Configuração");
    EXPECT_EQ(win->w(), 387);
    EXPECT_EQ(win->h(), 218);

    const std::vector<Placement> table = {
        {"Panel1", w.Panel1, nullptr, 0, 0, 387, 218, nullptr},
        {"GroupBox1", w.GroupBox1, w.Panel1, 6, 6, 375, 175, nullptr},
        {"Label1", w.Label1, w.GroupBox1, 12, 8, 33, 13, "Banco:"},
        {"Label2", w.Label2, w.GroupBox1, 202, 8, 76, 13, "Host/Database:"},
        {"Label3", w.Label3, w.GroupBox1, 12, 56, 40, 13, "Usuário:"},
        {"Label4", w.Label4, w.GroupBox1, 202, 56, 34, 13, "Senha:"},
        {"Label5", w.Label5, w.GroupBox1, 12, 103, 65, 13, "Diretório Log:"},
        {"edtDatabase", w.edtDatabase, w.GroupBox1, 202, 24, 161, 21, nullptr},
        {"edtUsuario", w.edtUsuario, w.GroupBox1, 12, 72, 161, 21, nullptr},
        {"edtSenha", w.edtSenha, w.GroupBox1, 202, 72, 161, 21, nullptr},
        {"cbxBanco", w.cbxBanco, w.GroupBox1, 12, 24, 161, 21, nullptr},
        {"edtDirLog", w.edtDirLog, w.GroupBox1, 12, 119, 351, 21, nullptr},
        {"ckbLogAtivo", w.ckbLogAtivo, w.GroupBox1, 12, 150, 77, 17, "Log Ativo"},
        {"btnOk", w.btnOk, w.Panel1, 231, 187, 150, 25, "Ok"},
        {"btnTestar", w.btnTestar, w.Panel1, 6, 187, 150, 25, "Testar Conexão ao Banco"},
    };
    for (const Placement& p : table) {
        SCOPED_TRACE(p.name);
        // Stops the test before the null pointer is used; the trace above names the row at fault.
        ASSERT_NE(p.widget, nullptr);
        Fl_Widget* parent = p.parent != nullptr ? p.parent : win;
        EXPECT_EQ(p.widget->parent(), parent);
        // FLTK keeps window coordinates; the table is relative to the parent.
        const int px = p.parent != nullptr ? p.parent->x() : 0;
        const int py = p.parent != nullptr ? p.parent->y() : 0;
        // Label1, for example, sits at window position 18,14; less the 6,6 of GroupBox1, that is
        // the 12,8 of the table.
        EXPECT_EQ(p.widget->x() - px, p.left);
        EXPECT_EQ(p.widget->y() - py, p.top);
        EXPECT_EQ(p.widget->w(), p.width);
        EXPECT_EQ(p.widget->h(), p.height);
        if (p.text != nullptr) {
            EXPECT_STREQ(p.widget->label(), p.text);
        } else {
            EXPECT_EQ(p.widget->label(), nullptr);
        }
        EXPECT_EQ(p.widget->labelsize(), 11);
    }
    EXPECT_EQ(w.GroupBox1->label(), nullptr);  // no caption

    // Tab order is the order of the focusable children within each parent.
    auto focusOrder = [](Fl_Group* g) {
        // Boxes are left out by type, since a label's visible_focus flag is on by default although
        // it never takes the focus. A nested group counts as one stop, which is why GroupBox1
        // appears in the order of Panel1.
        std::vector<Fl_Widget*> order;
        for (int i = 0; i < g->children(); ++i)
            if (g->child(i)->visible_focus() && dynamic_cast<Fl_Box*>(g->child(i)) == nullptr)
                order.push_back(g->child(i));
        return order;
    };
    // Tab follows the order of the children, not their position: cbxBanco comes fourth although it
    // stands at the top left.
    EXPECT_EQ(focusOrder(w.GroupBox1),
              (std::vector<Fl_Widget*>{w.edtDatabase, w.edtUsuario, w.edtSenha, w.cbxBanco,
                                       w.edtDirLog, w.ckbLogAtivo}));
    EXPECT_EQ(focusOrder(w.Panel1), (std::vector<Fl_Widget*>{w.GroupBox1, w.btnOk, w.btnTestar}));

    // The texts the window is designed with.
    EXPECT_STREQ(w.edtDatabase->value(), "TELURA");
    EXPECT_STREQ(w.edtUsuario->value(), "zrm");
    EXPECT_STREQ(w.edtSenha->value(), "");
    // Item 0 is ORACLE, the first entry of the list checked below.
    EXPECT_EQ(w.cbxBanco->value(), 0);
    EXPECT_EQ(w.ckbLogAtivo->value(), 0);

    EXPECT_STREQ(w.edtDatabase->tooltip(), "Para SQLServer e Informix, informar o Host:Database");
    EXPECT_EQ(w.edtSenha->input_type(), FL_SECRET_INPUT);
    ASSERT_EQ(w.cbxBanco->size(), 5);  // four items and the terminator
    const char* items[] = {"ORACLE", "FIREBIRD", "SQLSERVER", "INFORMIX"};
    for (int i = 0; i < 4; ++i) EXPECT_STREQ(w.cbxBanco->text(i), items[i]);
    // Plain buttons only: neither is bound to Enter or Esc.
    EXPECT_EQ(w.btnOk->shortcut(), 0);
    EXPECT_EQ(w.btnTestar->shortcut(), 0);
    EXPECT_EQ(dynamic_cast<Fl_Check_Button*>(static_cast<Fl_Widget*>(w.btnOk)), nullptr);
}

// Collects what the driver thread saw; the test thread reads it once the dialog has closed.
struct Driver {
    std::mutex m;
    std::vector<std::string> failures;
    // Records and carries on, so that a failed step still lets the driver reach the action that
    // closes the dialog.
    void fail(const std::string& what) {
        std::lock_guard<std::mutex> l(m);
        failures.push_back(what);
    }
    // Runs xdotool (bounded in time) and returns its output.
    std::string xdo(const std::string& args) {
        // "search --sync" waits until a window matches, so without the limit a window that never
        // appears would block the driver for good.
        auto r = runCommand("timeout 30 xdotool " + args + " 2>&1");
        if (!r.ok) fail("xdotool " + args + ": " + r.out);
        return r.out;
    }
    // Goes by the printed window ids. Finding none is a normal answer while polling, so it is not
    // recorded as a failure.
    bool visible(const std::string& name) {
        return !runCommand("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null")
                    .out.empty();
    }
};

// "echo ok" runs when import has succeeded, so an empty result means that no picture was taken.
std::string screenshot(const std::string& name) {
    const std::string path = std::string(SVCW_DIALOG_SHOTS) + "/" + name;
    return runCommand("timeout 30 import -window root '" + path + "' && echo ok").out;
}

// xdotool prints one id per line and stoul stops at the first line end: "2097160\n2097165\n" gives
// 2097160. Empty output or an error text makes stoul throw and gives 0, which the callers read as
// no window.
unsigned long firstId(const std::string& out) {
    try {
        return std::stoul(out);
    } catch (...) {
        return 0;
    }
}

void pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// FLTK's event loop runs on the test thread inside ServiceAfterInstall, while a second thread
// plays the person through xdotool. The test goes through the fields, the connection test and the
// keys that must not close the dialog, then compares what was asked of the tester and what was
// saved.
TEST_F(FltkWindow, PersonTypesTestsAndClosesWithTheCloseBox) {
    FakeStorage desc, reg;
    reg.values = {{"Banco", "ORACLE"}, {"Database", "TELURA"},    {"Usuario", "ZRM"},
                  {"Senha", "antiga"}, {"DirLog", "/var/log/x/"}, {"LogAtivo", "TRUE"}};
    FakeConnection db;
    db.error = "Exception: unavailable database";
    const ConnectionTester tester = db.tester();
    FltkConfigView view;

    Driver d;
    std::thread driver([&] {
        // The pattern stops before the accented letters of the title. If no window is found, the
        // driver leaves and the timeout below ends the dialog.
        const unsigned long win = firstId(d.xdo("search --sync --onlyvisible --name '^Configura'"));
        if (win == 0) return;
        const std::string w = std::to_string(win);
        pause(300);
        if (screenshot("dialog-opened.png").empty()) d.fail("screenshot of the dialog");
        d.xdo("mousemove --window " + w + " 100 5");
        d.xdo("windowfocus --sync " + w);
        // The focus starts in Host/Database; Tab walks the fields in tab order.
        d.xdo("key --delay 50 ctrl+a");
        d.xdo("type --delay 30 'srv:dms'");
        d.xdo("key --delay 50 Tab ctrl+a");
        d.xdo("type --delay 30 'admin'");
        d.xdo("key --delay 50 Tab ctrl+a");
        d.xdo("type --delay 30 'nova senha'");
        d.xdo("key --delay 50 Tab");  // the kind list: open it, one down, take it
        // The pause lets the list open before the next keys arrive. One step down from ORACLE is
        // FIREBIRD.
        d.xdo("key space");
        pause(500);
        d.xdo("key --delay 200 Down Return");
        d.xdo("key --delay 50 Tab ctrl+a");
        d.xdo("type --delay 30 '/srv/logs'");
        // The box starts ticked from the stored "TRUE", so one press of the space bar turns it
        // off.
        d.xdo("key --delay 50 Tab space");  // untick "Log Ativo"
        pause(300);
        if (screenshot("dialog-typed.png").empty()) d.fail("screenshot after typing");

        // The middle of the button in window coordinates: 6 + 150/2 = 81 across and 187 + 12 = 199
        // down.
        d.xdo("mousemove --window " + w + " 81 199 click 1");  // "Testar Conexão ao Banco"
        const unsigned long msg =
            firstId(d.xdo("search --sync --onlyvisible --name '^SvcWSTavro$'"));
        pause(300);
        if (screenshot("dialog-test-message.png").empty()) d.fail("screenshot of the message");
        if (msg != 0) {
            d.xdo("windowfocus --sync " + std::to_string(msg));
            d.xdo("key Return");
            // Looks up to 50 times, 100 ms apart, so the box has about five seconds to go away.
            // The dialog takes no input while it is open.
            for (int i = 0; i < 50 && d.visible("^SvcWSTavro$"); ++i) pause(100);
            if (d.visible("^SvcWSTavro$")) d.fail("message box still open");
        }
        if (!d.visible("^Configura")) d.fail("dialog closed by the test");

        // Neither Esc nor Enter closes the dialog.
        d.xdo("windowfocus --sync " + w);
        d.xdo("key --delay 100 Escape Return");
        // Gives the window time to react; looking at once could miss a dialog that is about to
        // close.
        pause(500);
        if (!d.visible("^Configura")) d.fail("Esc or Enter closed the dialog");

        // The close box is what ends the dialog here, letting ServiceAfterInstall return on the
        // test thread.
        if (!test::sendCloseRequest(win)) d.fail("close request not sent");
    });

    // A stuck driver must not hold the suite: the dialog closes itself after a generous wait.
    Fl::add_timeout(120.0, [](void*) {
        // Runs inside the event loop. first_window gives a window that is still shown and hide
        // takes it off that list, so the loop also closes a message box left open and then ends.
        for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::first_window()) w->hide();
    });
    ServiceAfterInstall(desc, reg, view, tester);
    driver.join();

    // The driver has been joined, so its list can be read without the lock.
    for (const auto& f : d.failures) ADD_FAILURE() << f;
    ASSERT_EQ(db.calls.size(), 1u);
    // The tester gets the kind's letter and the typed "srv:dms" split at the colon into host and
    // database.
    EXPECT_EQ(db.calls[0], (std::vector<std::string>{"F", "srv", "dms", "admin", "nova senha"}));
    // The storage, in contrast, keeps the kind's full name and "srv:dms" in one piece, and the log
    // folder gains a closing slash. The list is compared whole, so an extra write or another order
    // fails too.
    EXPECT_EQ(reg.writes(), (std::vector<std::string>{"Banco=FIREBIRD", "Database=srv:dms",
                                                      "Usuario=admin", "Senha=nova senha",
                                                      "DirLog=/srv/logs/", "LogAtivo=FALSE"}));
}

// The storage starts empty, so this also pins the values saved on a first installation when
// nothing is typed. The user comes out as "ZRM" and not as the "zrm" the window is designed with,
// so the dialog has filled in its defaults before closing.
TEST_F(FltkWindow, OkClosesAndSavesLikeTheCloseBox) {
    FakeStorage desc, reg;
    FakeConnection db;
    const ConnectionTester tester = db.tester();
    FltkConfigView view;
    Driver d;
    std::thread driver([&] {
        const unsigned long win = firstId(d.xdo("search --sync --onlyvisible --name '^Configura'"));
        if (win == 0) return;
        const std::string w = std::to_string(win);
        pause(300);
        // The middle of the button: 231 + 150/2 = 306 across and 187 + 12 = 199 down.
        d.xdo("mousemove --window " + w + " 306 199 click 1");  // "Ok"
    });
    // The same way out as in the test above, in case the click never arrives.
    Fl::add_timeout(120.0, [](void*) {
        for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::first_window()) w->hide();
    });
    ServiceAfterInstall(desc, reg, view, tester);
    driver.join();
    for (const auto& f : d.failures) ADD_FAILURE() << f;
    // Ok saves without trying the connection.
    EXPECT_TRUE(db.calls.empty());
    EXPECT_EQ(reg.writes(),
              (std::vector<std::string>{"Banco=ORACLE", "Database=TELURA", "Usuario=ZRM",
                                        "Senha=", "DirLog=/var/log/svcwstavro/", "LogAtivo=TRUE"}));
}

}  // namespace
}  // namespace svcw::posix
