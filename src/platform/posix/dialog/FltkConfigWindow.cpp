/*
 * Builds a fixed-size window of configuration controls, runs it modally and carries the values
 * between its controls and a ConfigFields. ShowModal fills the controls from the form, blocks in
 * runModal until a callback hides the window, then reads the controls back. The test button copies
 * them back earlier, while the window is still open. Message boxes use the same modal loop, with a
 * window measured to fit their text. Construction order matters, because FLTK adds a new widget to
 * whichever group is open at that moment.
 */
#include "platform/posix/dialog/FltkConfigWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>

namespace svcw::posix {

namespace {

// Tahoma 8 pt at 96 dpi is 11 pixels high; FLTK's sans-serif stands in for Tahoma.
constexpr Fl_Font kFont = FL_HELVETICA;
constexpr Fl_Fontsize kFontSize = 11;

// The layout adds up to this size: 6 + 375 + 6 across, and 6 + 175 + 6 + 25 + 6 down. Moving or
// resizing GroupBox1 or the buttons means changing it too.
constexpr int kWidth = 387;
constexpr int kHeight = 218;

// Returns the pointer with its own type, so calls can be chained on the concrete widget.
template <class W>
W* styled(W* w) {
    w->labelfont(kFont);
    w->labelsize(kFontSize);
    w->labelcolor(FL_FOREGROUND_COLOR);
    return w;
}

template <class W>
W* textStyled(W* w) {
    styled(w)->textfont(kFont);
    w->textsize(kFontSize);
    return w;
}

// FLTK places every widget in window coordinates; the layout gives them relative to the parent.
template <class W>
W* create(Fl_Group* parent, int left, int top, int width, int height, const char* text = nullptr) {
    // The parent gives only the offset; FLTK attaches the widget to the open group, so parent must
    // be that group. edtDatabase at 202, 24 in GroupBox1 at 6, 6 lands at 208, 30. The label
    // pointer is kept, not copied, so text must outlive the widget.
    return styled(new W(parent->x() + left, parent->y() + top, width, height, text));
}

Fl_Box* createLabel(Fl_Group* parent, int left, int top, int width, const char* text) {
    Fl_Box* b = create<Fl_Box>(parent, left, top, width, 13, text);
    b->box(FL_NO_BOX);
    b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    return b;
}

void centreOnScreen(Fl_Window* w) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    // On a 1920 by 1080 screen at 0, 0, the 387 by 218 dialog goes to 766, 431.
    w->position(sx + (sw - w->w()) / 2, sy + (sh - w->h()) / 2);
}

// Shows the window modally, hands the focus to first (when given) and waits until it closes.
void runModal(Fl_Window* w, Fl_Widget* first = nullptr) {
    centreOnScreen(w);
    // Modality must be set before show to take effect.
    w->set_modal();
    w->show();
    if (first != nullptr) first->take_focus();
    while (w->shown()) Fl::wait();
}

// The close box closes the window; Esc, which FLTK also routes to the window's callback, does not.
void onWindowClose(Fl_Widget* w, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    w->hide();
}

void onOkClick(Fl_Widget* w, void*) {
    // Hiding the window is what ends the loop in runModal.
    w->window()->hide();
}

// Borrowed pointers; the context lives on ShowModal's stack, which outlasts the modal loop that
// can fire the callback.
struct TestClickContext {
    ConfigWindow* window;
    TfrmConfig* form;
};

void onTestClick(Fl_Widget*, void* data) {
    auto* ctx = static_cast<TestClickContext*>(data);
    // Copied first, so the form holds what is typed now when btnTestarClick runs on it.
    ctx->window->copyFromControls(*ctx->form);
    ctx->form->btnTestarClick();
}

// A label shows "@" as the start of a symbol; "@@" is a plain "@". CR LF is one line break.
std::string labelText(const std::string& text) {
    std::string r;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before LF is dropped; a lone CR stays. "a@b", CR, LF, "c" becomes
        // "a@@b", LF, "c".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '@') r += '@';
        r += text[i];
    }
    return r;
}

// A password field that shows every character as "*". FLTK's own secret input edits the text
// the same way but draws bullets on X11.
class EditSenha final : public Fl_Secret_Input {
  public:
    using Fl_Secret_Input::Fl_Secret_Input;

  protected:
    void draw() override {
        const Fl_Boxtype b = box();
        draw_box(b, active_r() ? color() : fl_inactive(color()));
        const int X = x() + Fl::box_dx(b) + 3;
        const int Y = y() + Fl::box_dy(b);
        const int W = w() - Fl::box_dw(b) - 6;
        const int H = h() - Fl::box_dh(b);
        // One spare pixel on each side keeps the cursor line visible at either end of the text
        // area.
        fl_push_clip(X - 1, Y, W + 2, H);
        fl_font(textfont(), textsize());

        const std::string stars(static_cast<std::size_t>(fl_utf_nb_char(
                                    reinterpret_cast<const unsigned char*>(value()), size())),
                                '*');
        // position() and mark() are byte offsets into UTF-8, while there is one star per
        // character. With "éa" and the cursor at byte 3, n is 2 and the width is that of two
        // stars.
        auto widthUpTo = [&](int bytes) {
            const int n = fl_utf_nb_char(reinterpret_cast<const unsigned char*>(value()), bytes);
            return static_cast<int>(fl_width(stars.c_str(), n));
        };
        const int cursor = widthUpTo(position());
        const int markX = widthUpTo(mark());
        // With W at 100 and the cursor at 130, the text shifts left by 30 and the cursor sits on
        // the right edge; while the cursor fits, nothing shifts.
        const int scrollX = std::max(0, cursor - W);  // keep the cursor in view
        const int base = Y + (H - fl_height()) / 2 + fl_height() - fl_descent();
        const bool focused = Fl::focus() == this;

        // Drawn before the stars so that they show on top of the selection. The cursor line
        // appears only when nothing is selected.
        if (focused && markX != cursor) {
            fl_color(selection_color());
            fl_rectf(X + std::min(cursor, markX) - scrollX, Y + 1, std::abs(cursor - markX), H - 2);
        }
        fl_color(active_r() ? textcolor() : fl_inactive(textcolor()));
        fl_draw(stars.c_str(), X - scrollX, base);
        if (focused && markX == cursor) {
            fl_color(cursor_color());
            fl_line(X + cursor - scrollX, Y + 2, X + cursor - scrollX, Y + H - 3);
        }
        fl_pop_clip();
    }
};

}  // namespace

ConfigWindow::ConfigWindow() {
    frmConfig = std::make_unique<Fl_Double_Window>(kWidth, kHeight, kWindowCaption);
    Fl_Double_Window* w = frmConfig.get();
    styled(w);
    w->color(FL_BACKGROUND_COLOR);
    w->size_range(kWidth, kHeight, kWidth, kHeight);  // fixed border: not resizable
    w->callback(onWindowClose);

    Panel1 = create<Fl_Group>(w, 0, 0, kWidth, kHeight);
    Panel1->box(FL_FLAT_BOX);
    Panel1->color(FL_BACKGROUND_COLOR);
    {
        GroupBox1 = create<Fl_Group>(Panel1, 6, 6, 375, 175);
        GroupBox1->box(FL_ENGRAVED_FRAME);
        {
            // First in tab order although cbxBanco stands to its left; cbxBanco comes fourth.
            edtDatabase = textStyled(create<Fl_Input>(GroupBox1, 202, 24, 161, 21));
            edtDatabase->tooltip(kDatabaseHint);
            edtUsuario = textStyled(create<Fl_Input>(GroupBox1, 12, 72, 161, 21));
            edtSenha = textStyled(create<EditSenha>(GroupBox1, 202, 72, 161, 21));
            cbxBanco = textStyled(create<Fl_Choice>(GroupBox1, 12, 24, 161, 21));
            // add copies the text, so the temporary string may go. An item's place in kBancoItems
            // is the index value() returns only while items are distinct and free of "/" and "|",
            // which add interprets.
            for (std::string_view item : kBancoItems) cbxBanco->add(std::string(item).c_str());
            cbxBanco->value(0);
            edtDirLog = textStyled(create<Fl_Input>(GroupBox1, 12, 119, 351, 21));
            ckbLogAtivo = create<Fl_Check_Button>(GroupBox1, 12, 150, 77, 17, kLogAtivoLabel);

            Label1 = createLabel(GroupBox1, 12, 8, 33, kBancoLabel);
            Label2 = createLabel(GroupBox1, 202, 8, 76, kDatabaseLabel);
            Label3 = createLabel(GroupBox1, 12, 56, 40, kUsuarioLabel);
            Label4 = createLabel(GroupBox1, 202, 56, 34, kSenhaLabel);
            Label5 = createLabel(GroupBox1, 12, 103, 65, kDirLogLabel);
        }
        // Makes Panel1 the open group again; without it the buttons would become children of
        // GroupBox1.
        GroupBox1->end();
        // Plain buttons: neither reacts to Enter or Esc.
        btnOk = create<Fl_Button>(Panel1, 231, 187, 150, 25, kOkLabel);
        btnOk->callback(onOkClick);
        btnTestar = create<Fl_Button>(Panel1, 6, 187, 150, 25, kTestarLabel);
    }
    Panel1->end();
    w->end();
    // The texts the window is designed with; the stored settings always replace them.
    copyToControls(ConfigFields{});
}

// Defined here because unique_ptr needs the complete Fl_Double_Window to delete it, and the header
// only declares that class.
ConfigWindow::~ConfigWindow() = default;

void ConfigWindow::copyToControls(const ConfigFields& form) {
    cbxBanco->value(form.cbxBancoItemIndex);
    edtDatabase->value(form.edtDatabase.c_str());
    edtUsuario->value(form.edtUsuario.c_str());
    edtSenha->value(form.edtSenha.c_str());
    edtDirLog->value(form.edtDirLog.c_str());
    ckbLogAtivo->value(form.ckbLogAtivo ? 1 : 0);
}

void ConfigWindow::copyFromControls(ConfigFields& form) const {
    // -1 when no item is selected.
    form.cbxBancoItemIndex = cbxBanco->value();
    form.edtDatabase = edtDatabase->value();
    form.edtUsuario = edtUsuario->value();
    form.edtSenha = edtSenha->value();
    form.edtDirLog = edtDirLog->value();
    form.ckbLogAtivo = ckbLogAtivo->value() != 0;
}

void FltkConfigView::ShowModal(TfrmConfig& form) {
    Fl_Tooltip::enable(1);  // hints shown
    Fl_Tooltip::font(kFont);
    Fl_Tooltip::size(kFontSize);

    ConfigWindow window;
    TestClickContext ctx{&window, &form};
    window.btnTestar->callback(onTestClick, &ctx);
    window.copyToControls(form);
    runModal(window.frmConfig.get(), window.edtDatabase);
    // Runs however the window was closed, so the close box keeps the edits just as "Ok" does. The
    // controls still exist, since hiding does not destroy them.
    window.copyFromControls(form);
}

void FltkConfigView::ShowMessage(const std::string& text) {
    showFltkMessage(text);
}

void showFltkMessage(const std::string& text) {
    const std::string label = labelText(text);
    // fl_measure uses the current font, so it must be set to the label's font first.
    fl_font(kFont, kFontSize);
    // A starting width of 0 turns wrapping off, so lines break only at line feeds in the text.
    int tw = 0, th = 0;
    fl_measure(label.c_str(), tw, th);
    const int margin = 16, buttonWidth = 75, buttonHeight = 25;
    // Text 200 by 13 gives a window of 232 by 86; text 20 wide gives 107, the least that holds the
    // button and its margins.
    const int w = std::max(tw + 2 * margin, buttonWidth + 2 * margin);
    const int h = th + 3 * margin + buttonHeight;

    Fl_Double_Window window(w, h, kMessageBoxCaption);
    styled(&window);
    Fl_Box* box = styled(new Fl_Box(margin, margin, w - 2 * margin, th));
    box->box(FL_NO_BOX);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
    box->copy_label(label.c_str());
    // Unlike the dialog's buttons, this one reacts to Enter. The window keeps FLTK's default
    // callback, so Esc and the close box dismiss it too.
    styled(new Fl_Return_Button((w - buttonWidth) / 2, h - margin - buttonHeight, buttonWidth,
                                buttonHeight, "OK"))
        ->callback(onOkClick);
    window.end();
    runModal(&window);
}

}  // namespace svcw::posix
