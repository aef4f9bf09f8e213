#pragma once

// The configuration dialog as an FLTK window: the fixed layout of frmConfig (positions and sizes
// in pixels at 96 dpi, relative to each control's parent) and the view that runs it modally.

#include <memory>
#include <string>

#include "config/ConfigDialogTexts.h"
#include "config/UConfig.h"

class Fl_Box;
class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Secret_Input;

namespace svcw::posix {

// frmConfig and its controls. The window owns every control; the other pointers only name them.
// Controls are created in tab order within their parent, which is FLTK's focus order.
struct ConfigWindow {
    std::unique_ptr<Fl_Double_Window> frmConfig;
    Fl_Group* Panel1 = nullptr;
    Fl_Group* GroupBox1 = nullptr;
    Fl_Box* Label1 = nullptr;
    Fl_Box* Label2 = nullptr;
    Fl_Box* Label3 = nullptr;
    Fl_Box* Label4 = nullptr;
    Fl_Box* Label5 = nullptr;
    Fl_Input* edtDatabase = nullptr;
    Fl_Input* edtUsuario = nullptr;
    Fl_Secret_Input* edtSenha = nullptr;
    Fl_Choice* cbxBanco = nullptr;
    Fl_Input* edtDirLog = nullptr;
    Fl_Check_Button* ckbLogAtivo = nullptr;
    Fl_Button* btnOk = nullptr;
    Fl_Button* btnTestar = nullptr;

    ConfigWindow();
    ~ConfigWindow();
    ConfigWindow(const ConfigWindow&) = delete;
    ConfigWindow& operator=(const ConfigWindow&) = delete;

    void copyToControls(const ConfigFields& form);
    void copyFromControls(ConfigFields& form) const;
};

// Runs the dialog as a modal FLTK window on the display of $DISPLAY. "Ok" and the window's close
// box both close it; Enter and Esc do not.
class FltkConfigView final : public ConfigView {
  public:
    void ShowModal(TfrmConfig& form) override;
    void ShowMessage(const std::string& text) override;
};

// Shows a modal message box with one "OK" button, centred on the screen, and waits for it.
void showFltkMessage(const std::string& text);

}  // namespace svcw::posix
