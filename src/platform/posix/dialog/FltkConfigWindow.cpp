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
constexpr Fl_Font kFonte = FL_HELVETICA;
constexpr Fl_Fontsize kTamanhoFonte = 11;

constexpr int kLargura = 387;
constexpr int kAltura = 218;

template <class W>
W* estilo(W* w) {
    w->labelfont(kFonte);
    w->labelsize(kTamanhoFonte);
    w->labelcolor(FL_FOREGROUND_COLOR);
    return w;
}

template <class W>
W* estiloTexto(W* w) {
    estilo(w)->textfont(kFonte);
    w->textsize(kTamanhoFonte);
    return w;
}

// FLTK places every widget in window coordinates; the layout gives them relative to the parent.
template <class W>
W* cria(Fl_Group* pai, int left, int top, int width, int height, const char* texto = nullptr) {
    return estilo(new W(pai->x() + left, pai->y() + top, width, height, texto));
}

Fl_Box* criaRotulo(Fl_Group* pai, int left, int top, int width, const char* texto) {
    Fl_Box* b = cria<Fl_Box>(pai, left, top, width, 13, texto);
    b->box(FL_NO_BOX);
    b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    return b;
}

void centreOnScreen(Fl_Window* w) {
    int sx = 0, sy = 0, sw = 0, sh = 0;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    w->position(sx + (sw - w->w()) / 2, sy + (sh - w->h()) / 2);
}

// Shows the window modally, hands the focus to primeiro (when given) and waits until it closes.
void runModal(Fl_Window* w, Fl_Widget* primeiro = nullptr) {
    centreOnScreen(w);
    w->set_modal();
    w->show();
    if (primeiro != nullptr) primeiro->take_focus();
    while (w->shown()) Fl::wait();
}

// The close box closes the window; Esc, which FLTK also routes to the window's callback, does not.
void onWindowClose(Fl_Widget* w, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    w->hide();
}

void onOkClick(Fl_Widget* w, void*) {
    w->window()->hide();
}

struct Contexto {
    ConfigWindow* janela;
    TfrmConfig* form;
};

void onTestClick(Fl_Widget*, void* dados) {
    auto* ctx = static_cast<Contexto*>(dados);
    ctx->janela->CopyFromControls(*ctx->form);
    ctx->form->btnTestarClick();
}

// A label shows "@" as the start of a symbol; "@@" is a plain "@". CR LF is one line break.
std::string labelText(const std::string& texto) {
    std::string r;
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') continue;
        if (texto[i] == '@') r += '@';
        r += texto[i];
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
        fl_push_clip(X - 1, Y, W + 2, H);
        fl_font(textfont(), textsize());

        const std::string asteriscos(static_cast<std::size_t>(fl_utf_nb_char(
                                         reinterpret_cast<const unsigned char*>(value()), size())),
                                     '*');
        auto largura = [&](int bytesNoValor) {
            const int n =
                fl_utf_nb_char(reinterpret_cast<const unsigned char*>(value()), bytesNoValor);
            return static_cast<int>(fl_width(asteriscos.c_str(), n));
        };
        const int cursor = largura(position());
        const int marca = largura(mark());
        const int rolagem = std::max(0, cursor - W);  // keep the cursor in view
        const int base = Y + (H - fl_height()) / 2 + fl_height() - fl_descent();
        const bool focada = Fl::focus() == this;

        if (focada && marca != cursor) {
            fl_color(selection_color());
            fl_rectf(X + std::min(cursor, marca) - rolagem, Y + 1, std::abs(cursor - marca), H - 2);
        }
        fl_color(active_r() ? textcolor() : fl_inactive(textcolor()));
        fl_draw(asteriscos.c_str(), X - rolagem, base);
        if (focada && marca == cursor) {
            fl_color(cursor_color());
            fl_line(X + cursor - rolagem, Y + 2, X + cursor - rolagem, Y + H - 3);
        }
        fl_pop_clip();
    }
};

}  // namespace

ConfigWindow::ConfigWindow() {
    frmConfig = std::make_unique<Fl_Double_Window>(kLargura, kAltura, kLegendaJanela);
    Fl_Double_Window* w = frmConfig.get();
    estilo(w);
    w->color(FL_BACKGROUND_COLOR);
    w->size_range(kLargura, kAltura, kLargura, kAltura);  // fixed border: not resizable
    w->callback(onWindowClose);

    Panel1 = cria<Fl_Group>(w, 0, 0, kLargura, kAltura);
    Panel1->box(FL_FLAT_BOX);
    Panel1->color(FL_BACKGROUND_COLOR);
    {
        GroupBox1 = cria<Fl_Group>(Panel1, 6, 6, 375, 175);
        GroupBox1->box(FL_ENGRAVED_FRAME);
        {
            edtDatabase = estiloTexto(cria<Fl_Input>(GroupBox1, 202, 24, 161, 21));
            edtDatabase->tooltip(kDicaDatabase);
            edtUsuario = estiloTexto(cria<Fl_Input>(GroupBox1, 12, 72, 161, 21));
            edtSenha = estiloTexto(cria<EditSenha>(GroupBox1, 202, 72, 161, 21));
            cbxBanco = estiloTexto(cria<Fl_Choice>(GroupBox1, 12, 24, 161, 21));
            for (std::string_view item : kItensBanco) cbxBanco->add(std::string(item).c_str());
            cbxBanco->value(0);
            edtDirLog = estiloTexto(cria<Fl_Input>(GroupBox1, 12, 119, 351, 21));
            ckbLogAtivo = cria<Fl_Check_Button>(GroupBox1, 12, 150, 77, 17, kRotuloLogAtivo);

            Label1 = criaRotulo(GroupBox1, 12, 8, 33, kRotuloBanco);
            Label2 = criaRotulo(GroupBox1, 202, 8, 76, kRotuloDatabase);
            Label3 = criaRotulo(GroupBox1, 12, 56, 40, kRotuloUsuario);
            Label4 = criaRotulo(GroupBox1, 202, 56, 34, kRotuloSenha);
            Label5 = criaRotulo(GroupBox1, 12, 103, 65, kRotuloDirLog);
        }
        GroupBox1->end();
        // Plain buttons: neither reacts to Enter or Esc.
        btnOk = cria<Fl_Button>(Panel1, 231, 187, 150, 25, kRotuloOk);
        btnOk->callback(onOkClick);
        btnTestar = cria<Fl_Button>(Panel1, 6, 187, 150, 25, kRotuloTestar);
    }
    Panel1->end();
    w->end();
    // The texts the window is designed with; the stored settings always replace them.
    CopyToControls(ConfigCampos{});
}

ConfigWindow::~ConfigWindow() = default;

void ConfigWindow::CopyToControls(const ConfigCampos& form) {
    cbxBanco->value(form.cbxBancoItemIndex);
    edtDatabase->value(form.edtDatabase.c_str());
    edtUsuario->value(form.edtUsuario.c_str());
    edtSenha->value(form.edtSenha.c_str());
    edtDirLog->value(form.edtDirLog.c_str());
    ckbLogAtivo->value(form.ckbLogAtivo ? 1 : 0);
}

void ConfigWindow::CopyFromControls(ConfigCampos& form) const {
    form.cbxBancoItemIndex = cbxBanco->value();
    form.edtDatabase = edtDatabase->value();
    form.edtUsuario = edtUsuario->value();
    form.edtSenha = edtSenha->value();
    form.edtDirLog = edtDirLog->value();
    form.ckbLogAtivo = ckbLogAtivo->value() != 0;
}

void FltkConfigView::ShowModal(TfrmConfig& form) {
    Fl_Tooltip::enable(1);  // hints shown
    Fl_Tooltip::font(kFonte);
    Fl_Tooltip::size(kTamanhoFonte);

    ConfigWindow janela;
    Contexto ctx{&janela, &form};
    janela.btnTestar->callback(onTestClick, &ctx);
    janela.CopyToControls(form);
    runModal(janela.frmConfig.get(), janela.edtDatabase);
    janela.CopyFromControls(form);
}

void FltkConfigView::ShowMessage(const std::string& texto) {
    ShowFltkMessage(texto);
}

void ShowFltkMessage(const std::string& texto) {
    const std::string rotulo = labelText(texto);
    fl_font(kFonte, kTamanhoFonte);
    int tw = 0, th = 0;
    fl_measure(rotulo.c_str(), tw, th);
    const int margem = 16, largBotao = 75, altBotao = 25;
    const int w = std::max(tw + 2 * margem, largBotao + 2 * margem);
    const int h = th + 3 * margem + altBotao;

    Fl_Double_Window janela(w, h, kLegendaMensagem);
    estilo(&janela);
    Fl_Box* caixa = estilo(new Fl_Box(margem, margem, w - 2 * margem, th));
    caixa->box(FL_NO_BOX);
    caixa->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_TOP);
    caixa->copy_label(rotulo.c_str());
    estilo(
        new Fl_Return_Button((w - largBotao) / 2, h - margem - altBotao, largBotao, altBotao, "OK"))
        ->callback(onOkClick);
    janela.end();
    runModal(&janela);
}

}  // namespace svcw::posix
