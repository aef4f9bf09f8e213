#include "platform/windows/dialog/Win32ConfigDialog.h"

#include <commctrl.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "config/ConfigDialogTexts.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

namespace {

// The client area (Panel1 fills it, without a bevel, so the client area is the panel).
constexpr int kWidth = 387;
constexpr int kHeight = 218;
// GroupBox1 stands at (6, 6) in Panel1; its children are laid out relative to it.
constexpr int kGroupX = 6;
constexpr int kGroupY = 6;
// Tahoma 8 pt: 11 pixels high at 96 dpi.
constexpr WORD kFontPoints = 8;
constexpr wchar_t kFontName[] = L"Tahoma";
// How many items the open list shows before it scrolls.
constexpr int kListRows = 8;

struct ControlSpec {
    int id;
    const wchar_t* className;
    DWORD style;
    DWORD exStyle;
    bool inGroup;  // position relative to GroupBox1 (else to Panel1)
    int left, top, width, height;
    const char* text;
};

// Created in this order, which is the order of the tab stops: within GroupBox1 the database
// field first and the kind list fourth, then "Ok" and the test button of Panel1. The labels take
// no focus; the group box comes last so that it lies beneath the controls it frames.
const ControlSpec kControls[] = {
    {kIdEdtDatabase, L"EDIT", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, true, 202,
     24, 161, 21, ""},
    {kIdEdtUsuario, L"EDIT", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, true, 12, 72,
     161, 21, ""},
    {kIdEdtSenha, L"EDIT", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE,
     true, 202, 72, 161, 21, ""},
    {kIdCbxBanco, L"COMBOBOX", WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, true, 12,
     24, 161, 21, ""},
    {kIdEdtDirLog, L"EDIT", WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, true, 12, 119,
     351, 21, ""},
    {kIdCkbLogAtivo, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX, 0, true, 12, 150, 77, 17,
     kLogAtivoLabel},
    // Plain push buttons: neither is the default (Enter) or the cancel (Esc) button.
    {kIdBtnOk, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0, false, 231, 187, 150, 25,
     kOkLabel},
    {kIdBtnTestar, L"BUTTON", WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, 0, false, 6, 187, 150, 25,
     kTestarLabel},
    {kIdLabel1, L"STATIC", SS_LEFT | SS_NOPREFIX, 0, true, 12, 8, 33, 13, kBancoLabel},
    {kIdLabel2, L"STATIC", SS_LEFT | SS_NOPREFIX, 0, true, 202, 8, 76, 13, kDatabaseLabel},
    {kIdLabel3, L"STATIC", SS_LEFT | SS_NOPREFIX, 0, true, 12, 56, 40, 13, kUsuarioLabel},
    {kIdLabel4, L"STATIC", SS_LEFT | SS_NOPREFIX, 0, true, 202, 56, 34, 13, kSenhaLabel},
    {kIdLabel5, L"STATIC", SS_LEFT | SS_NOPREFIX, 0, true, 12, 103, 65, 13, kDirLogLabel},
    {kIdGroupBox1, L"BUTTON", WS_GROUP | BS_GROUPBOX, 0, false, 6, 6, 375, 175, ""},
};

struct DialogContext {
    TfrmConfig& form;
    HWND& dialog;  // the view's owner of message boxes
    std::wstring hint;
    std::exception_ptr error;
};

[[noreturn]] void fail(const char* operation) {
    throw std::runtime_error(std::string("configuration dialog: ") + operation + ": " +
                             systemMessage(::GetLastError()));
}

// An in-memory dialog template without controls: caption, style and the dialog font. The
// controls are made in WM_INITDIALOG at their pixel positions (a template counts in dialog
// units, which depend on the font and do not give the layout's pixels).
std::vector<WORD> makeDialogTemplate() {
    std::vector<WORD> t;
    auto dword = [&t](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto text = [&t](const std::wstring& s) {
        for (wchar_t c : s) t.push_back(static_cast<WORD>(c));
        t.push_back(0);
    };
    // Fixed single border, caption with the system menu and its close box only.
    dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT);
    dword(0);
    t.push_back(0);                              // no controls in the template
    for (int i = 0; i < 4; ++i) t.push_back(0);  // x, y, cx, cy: set in WM_INITDIALOG
    t.push_back(0);                              // no menu
    t.push_back(0);                              // the dialog class
    text(toWide(kWindowCaption));                // caption
    t.push_back(kFontPoints);
    text(kFontName);
    return t;
}

// Sizes the window for the client area and centres it on the screen.
void sizeAndCentre(HWND dlg) {
    RECT r{0, 0, kWidth, kHeight};
    const auto style = static_cast<DWORD>(::GetWindowLongPtrW(dlg, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(::GetWindowLongPtrW(dlg, GWL_EXSTYLE));
    if (!::AdjustWindowRectEx(&r, style, FALSE, exStyle)) fail("AdjustWindowRectEx");
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - w) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    if (!::SetWindowPos(dlg, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE))
        fail("SetWindowPos");
}

// A closed drop-down list is as high as its selection field makes it: set that field's height so
// that the closed list has the layout's height. How much the list adds around the field, and
// what the field's height message reads back, differ between versions of the control, so the
// outcome is measured after each change and the request corrected by what is still missing.
void setClosedListHeight(HWND list, int height) {
    auto requested = static_cast<int>(::SendMessageW(list, CB_GETITEMHEIGHT, WPARAM(-1), 0));
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT r{};
        ::GetWindowRect(list, &r);
        const int missing = height - (r.bottom - r.top);
        if (missing == 0 || requested + missing <= 0) return;
        requested += missing;
        ::SendMessageW(list, CB_SETITEMHEIGHT, WPARAM(-1), requested);
    }
}

void createControls(HWND dlg) {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(dlg, WM_GETFONT, 0, 0));
    for (const ControlSpec& c : kControls) {
        const int x = c.left + (c.inGroup ? kGroupX : 0);
        const int y = c.top + (c.inGroup ? kGroupY : 0);
        const bool isList = c.id == kIdCbxBanco;
        // A combo box's window height includes its open list.
        const int h = isList ? c.height * (kListRows + 1) : c.height;
        HWND w = ::CreateWindowExW(c.exStyle, c.className, toWide(c.text).c_str(),
                                   WS_CHILD | WS_VISIBLE | c.style, x, y, c.width, h, dlg,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance,
                                   nullptr);
        if (w == nullptr) fail("CreateWindowExW");
        ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        // Each new control goes below the ones before it: the z-order is the tab order.
        ::SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (isList) {
            for (std::string_view item : kBancoItems)
                ::SendMessageW(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(toWide(item).c_str()));
            setClosedListHeight(w, c.height);
        }
    }
    ::SendDlgItemMessageW(dlg, kIdEdtSenha, EM_SETPASSWORDCHAR, L'*', 0);
}

// The hint of the database field, shown when the mouse rests on it.
void createHint(HWND dlg, std::wstring& text) {
    HWND tooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                     WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dlg, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr);
    if (tooltip == nullptr) fail("CreateWindowExW (tooltip)");
    TTTOOLINFOW ti{};
    ti.cbSize = TTTOOLINFOW_V2_SIZE;  // understood by every version of the common controls
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = dlg;
    ti.uId = reinterpret_cast<UINT_PTR>(::GetDlgItem(dlg, kIdEdtDatabase));
    ti.lpszText = text.data();
    if (!::SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)))
        fail("TTM_ADDTOOLW");
    ::SendMessageW(tooltip, WM_SETFONT, ::SendMessageW(dlg, WM_GETFONT, 0, 0), FALSE);
}

std::string textOf(HWND dlg, int id) {
    HWND w = ::GetDlgItem(dlg, id);
    std::wstring s(static_cast<std::size_t>(::GetWindowTextLengthW(w)) + 1, L'\0');
    s.resize(static_cast<std::size_t>(::GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
    return toUtf8(s);
}

void copyToControls(HWND dlg, const ConfigFields& f) {
    ::SendDlgItemMessageW(dlg, kIdCbxBanco, CB_SETCURSEL, static_cast<WPARAM>(f.cbxBancoItemIndex),
                          0);
    ::SetDlgItemTextW(dlg, kIdEdtDatabase, toWide(f.edtDatabase).c_str());
    ::SetDlgItemTextW(dlg, kIdEdtUsuario, toWide(f.edtUsuario).c_str());
    ::SetDlgItemTextW(dlg, kIdEdtSenha, toWide(f.edtSenha).c_str());
    ::SetDlgItemTextW(dlg, kIdEdtDirLog, toWide(f.edtDirLog).c_str());
    ::CheckDlgButton(dlg, kIdCkbLogAtivo, f.ckbLogAtivo ? BST_CHECKED : BST_UNCHECKED);
}

void copyFromControls(HWND dlg, ConfigFields& f) {
    const LRESULT item = ::SendDlgItemMessageW(dlg, kIdCbxBanco, CB_GETCURSEL, 0, 0);
    f.cbxBancoItemIndex = item == CB_ERR ? 0 : static_cast<int>(item);
    f.edtDatabase = textOf(dlg, kIdEdtDatabase);
    f.edtUsuario = textOf(dlg, kIdEdtUsuario);
    f.edtSenha = textOf(dlg, kIdEdtSenha);
    f.edtDirLog = textOf(dlg, kIdEdtDirLog);
    f.ckbLogAtivo = ::IsDlgButtonChecked(dlg, kIdCkbLogAtivo) == BST_CHECKED;
}

void prepare(HWND dlg, DialogContext& ctx) {
    ctx.dialog = dlg;
    sizeAndCentre(dlg);
    createControls(dlg);
    createHint(dlg, ctx.hint);
    copyToControls(dlg, ctx.form);
    // The first field takes the focus with its text selected, as a tab into it does.
    ::SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(::GetDlgItem(dlg, kIdEdtDatabase)),
                   TRUE);
}

// "Ok" and the close box: how the dialog was closed does not matter, the values are kept.
void closeDialog(HWND dlg, DialogContext& ctx) {
    copyFromControls(dlg, ctx.form);
    ::EndDialog(dlg, 1);
}

INT_PTR CALLBACK dialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) ::SetWindowLongPtrW(dlg, DWLP_USER, lp);
    auto* ctx = reinterpret_cast<DialogContext*>(::GetWindowLongPtrW(dlg, DWLP_USER));
    if (ctx == nullptr) return FALSE;
    // Nothing may unwind through the dialog manager: an error ends the dialog and is thrown
    // again once DialogBoxIndirectParamW has returned.
    try {
        switch (msg) {
            case WM_INITDIALOG:
                prepare(dlg, *ctx);
                return FALSE;  // the focus is set
            case WM_CLOSE:     // the close box, Alt+F4
                closeDialog(dlg, *ctx);
                return TRUE;
            case WM_COMMAND:
                switch (LOWORD(wp)) {
                    case kIdBtnOk:
                        if (HIWORD(wp) == BN_CLICKED) closeDialog(dlg, *ctx);
                        return TRUE;
                    case kIdBtnTestar:
                        if (HIWORD(wp) == BN_CLICKED) {
                            copyFromControls(dlg, ctx->form);
                            ctx->form.btnTestarClick();
                        }
                        return TRUE;
                    case IDOK:      // Enter: there is no default button
                    case IDCANCEL:  // Esc: there is no cancel button
                        return TRUE;
                    default:
                        return FALSE;
                }
            default:
                return FALSE;
        }
    } catch (...) {
        ctx->error = std::current_exception();
        ::EndDialog(dlg, 2);
        return TRUE;
    }
}

}  // namespace

void Win32ConfigView::ShowModal(TfrmConfig& form) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);

    DialogContext ctx{form, dialog_, toWide(kDatabaseHint), nullptr};
    const std::vector<WORD> dialogTemplate = makeDialogTemplate();
    ::SetLastError(0);
    const INT_PTR r = ::DialogBoxIndirectParamW(
        ::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
        nullptr, dialogProc, reinterpret_cast<LPARAM>(&ctx));
    const bool created = dialog_ != nullptr;
    dialog_ = nullptr;
    if (ctx.error) std::rethrow_exception(ctx.error);
    if (r == -1 && !created)
        throw NoDesktopError("configuration dialog: DialogBoxIndirectParamW: " +
                             systemMessage(::GetLastError()));
    if (r != 1) fail("DialogBoxIndirectParamW");
}

void Win32ConfigView::ShowMessage(const std::string& text) {
    // Owned by the dialog, so the dialog takes no input until the box is closed. A box that
    // cannot be shown leaves nothing to report to: the test's outcome is only ever shown.
    ::MessageBoxW(dialog_, toWide(text).c_str(), toWide(kMessageBoxCaption).c_str(),
                  MB_OK | (dialog_ == nullptr ? MB_TASKMODAL : 0));
}

}  // namespace svcw::windows
