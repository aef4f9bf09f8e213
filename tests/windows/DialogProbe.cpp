// Looks at the configuration dialog of a running install from another process, the way a
// screen reader would, and prints what it finds, one fact a line (UTF-8):
//   DialogProbe dialog   the dialog: window, client area, style, every control's class, place
//                        (relative to the client area), font and text, tab order, focus, list
//                        items, password character, default button, close box
//   DialogProbe message  the message box over it: owner, texts, place; whether the dialog is
//                        disabled while it is open
//   DialogProbe list     the open drop-down list: place and item height
//   DialogProbe tooltip  the visible tooltip: its text
//   DialogProbe fonts    the font of the dialog and of each control, read inside the installer's
//                        process by DialogFontHook.dll (beside this program)
// Each waits up to 30 s for its window and exits 1 when none comes.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/dialog/Win32ConfigDialog.h"

namespace {

using namespace svcw::windows;

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

// WM_GETTEXT, which the system carries across processes (GetWindowText would not ask a control
// of another process for its current text).
std::string text(HWND w) {
    wchar_t buf[512] = {};
    SendMessageW(w, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buf));
    return utf8(buf);
}

std::string className(HWND w) {
    wchar_t buf[64] = {};
    GetClassNameW(w, buf, 64);
    return utf8(buf);
}

const wchar_t kCaption[] = L"Configura\u00e7\u00e3o";
const wchar_t kMessageCaption[] = L"SvcWSTavro";

template <class Find>
HWND waitFor(Find find) {
    for (int i = 0; i < 300; ++i) {
        if (HWND w = find()) return w;
        Sleep(100);
    }
    return nullptr;
}

// Visible only once WM_INITDIALOG has made its controls.
HWND findDialog() {
    HWND dlg = FindWindowW(L"#32770", kCaption);
    return dlg != nullptr && IsWindowVisible(dlg) ? dlg : nullptr;
}

struct Search {
    const wchar_t* cls;
    HWND found;
};

HWND findVisibleTopLevel(const wchar_t* cls) {
    Search s{cls, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* search = reinterpret_cast<Search*>(lp);
            wchar_t buf[64] = {};
            GetClassNameW(w, buf, 64);
            if (lstrcmpiW(buf, search->cls) == 0 && IsWindowVisible(w)) {
                search->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

RECT clientRelative(HWND dlg, HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    MapWindowPoints(HWND_DESKTOP, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

int dialogMode() {
    HWND dlg = waitFor(findDialog);
    if (dlg == nullptr) {
        std::puts("no dialog");
        return 1;
    }
    RECT wr{}, cr{};
    GetWindowRect(dlg, &wr);
    GetClientRect(dlg, &cr);
    std::printf("window %ld %ld %ld %ld\n", wr.left, wr.top, wr.right - wr.left,
                wr.bottom - wr.top);
    std::printf("client %ld %ld\n", cr.right, cr.bottom);
    std::printf("screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dlg, GWL_STYLE));
    std::printf("style caption %d sysmenu %d minimizebox %d maximizebox %d thickframe %d\n",
                (style & WS_CAPTION) == WS_CAPTION, (style & WS_SYSMENU) != 0,
                (style & WS_MINIMIZEBOX) != 0, (style & WS_MAXIMIZEBOX) != 0,
                (style & WS_THICKFRAME) != 0);
    std::printf("owner %d\n", GetWindow(dlg, GW_OWNER) != nullptr);

    for (HWND c = GetWindow(dlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        const RECT r = clientRelative(dlg, c);
        std::printf("control %d %s %ld %ld %ld %ld |%s|\n", GetDlgCtrlID(c), className(c).c_str(),
                    r.left, r.top, r.right - r.left, r.bottom - r.top, text(c).c_str());
        const auto cs = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
        if (className(c) == "Button")
            std::printf("buttonstyle %d %lu\n", GetDlgCtrlID(c), cs & BS_TYPEMASK);
    }

    std::printf("taborder");
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    for (HWND c = first; c != nullptr;) {
        std::printf(" %d", GetDlgCtrlID(c));
        c = GetNextDlgTabItem(dlg, c, FALSE);
        if (c == first) break;
    }
    std::printf("\n");

    GUITHREADINFO gti{};
    gti.cbSize = sizeof gti;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dlg, nullptr), &gti) && gti.hwndFocus)
        std::printf("focus %d\n", GetDlgCtrlID(gti.hwndFocus));

    HWND cbx = GetDlgItem(dlg, kIdCbxBanco);
    const auto count = SendMessageW(cbx, CB_GETCOUNT, 0, 0);
    std::printf("items");
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t buf[64] = {};
        if (SendMessageW(cbx, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 64)
            SendMessageW(cbx, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
        std::printf(" %s", utf8(buf).c_str());
    }
    std::printf("\nfieldheight %ld\n",
                static_cast<long>(SendMessageW(cbx, CB_GETITEMHEIGHT, WPARAM(-1), 0)));
    std::printf("selected %ld\n", static_cast<long>(SendMessageW(cbx, CB_GETCURSEL, 0, 0)));
    std::printf("checked %ld\n",
                static_cast<long>(SendDlgItemMessageW(dlg, kIdCkbLogAtivo, BM_GETCHECK, 0, 0)));
    const auto pc = SendDlgItemMessageW(dlg, kIdEdtSenha, EM_GETPASSWORDCHAR, 0, 0);
    std::printf("passwordchar %s\n", utf8(std::wstring(1, static_cast<wchar_t>(pc))).c_str());
    const auto def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
    std::printf("defid %ld\n", HIWORD(def) == DC_HASDEFID ? static_cast<long>(LOWORD(def)) : 0L);

    // The close box: the first point of the caption, from the right, that hit-tests as it.
    const int y = wr.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    for (int x = wr.right - 1; x > wr.left; --x) {
        if (SendMessageW(dlg, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
            std::printf("closebox %d %d\n", x - GetSystemMetrics(SM_CXSIZE) / 4, y);
            break;
        }
    }
    return 0;
}

int messageMode() {
    HWND box = waitFor([] { return FindWindowW(L"#32770", kMessageCaption); });
    if (box == nullptr) {
        std::puts("no message box");
        return 1;
    }
    HWND owner = GetWindow(box, GW_OWNER);
    std::printf("owner %s\n", owner != nullptr && owner == findDialog() ? "dialog" : "other");
    std::printf("dialog enabled %d\n", IsWindowEnabled(findDialog()) ? 1 : 0);
    RECT r{};
    GetWindowRect(box, &r);
    std::printf("window %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        const std::string t = text(c);
        if (className(c) == "Static" && !t.empty()) {
            std::string escaped;
            for (char ch : t)
                escaped += ch == '\r'   ? std::string("\\r")
                           : ch == '\n' ? std::string("\\n")
                                        : std::string(1, ch);
            std::printf("text %s\n", escaped.c_str());
        }
        if (className(c) == "Button") std::printf("button %s\n", t.c_str());
    }
    return 0;
}

int listMode() {
    HWND list = waitFor([] { return findVisibleTopLevel(L"ComboLBox"); });
    if (list == nullptr) {
        std::puts("no open list");
        return 1;
    }
    RECT r{};
    GetWindowRect(list, &r);
    std::printf("list %ld %ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top,
                static_cast<long>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0)));
    return 0;
}

int tooltipMode() {
    HWND tip = waitFor([] { return findVisibleTopLevel(L"tooltips_class32"); });
    if (tip == nullptr) {
        std::puts("no tooltip");
        return 1;
    }
    std::printf("tooltip |%s|\n", text(tip).c_str());
    return 0;
}

}  // namespace

// A font handle means something only in the process that made it: the hook DLL reads the fonts
// on the dialog's own thread, asked through a registered message.
int fontsMode() {
    HWND dlg = waitFor(findDialog);
    if (dlg == nullptr) {
        std::puts("no dialog");
        return 1;
    }
    wchar_t dir[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, dir, MAX_PATH);
    if (wchar_t* slash = wcsrchr(dir, L'\\')) slash[1] = L'\0';
    const std::wstring folder = dir;
    const std::wstring result = folder + L"fonts.txt";
    DeleteFileW(result.c_str());
    HMODULE hook = LoadLibraryW((folder + L"DialogFontHook.dll").c_str());
    auto proc =
        hook == nullptr
            ? nullptr
            : reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(hook, "fontHook")));
    if (proc == nullptr) {
        std::puts("no hook");
        return 1;
    }
    HHOOK h = SetWindowsHookExW(WH_GETMESSAGE, proc, hook, GetWindowThreadProcessId(dlg, nullptr));
    PostMessageW(dlg, RegisterWindowMessageW(L"SvcWSTavro.DialogProbe.Fonts"), 0, 0);
    FILE* f = nullptr;
    for (int i = 0; i < 100 && f == nullptr; ++i) {
        f = _wfopen(result.c_str(), L"r");
        if (f == nullptr) Sleep(100);
    }
    if (h != nullptr) UnhookWindowsHookEx(h);
    if (f == nullptr) {
        std::puts("no answer from the hook");
        return 1;
    }
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) std::fputs(line, stdout);
    std::fclose(f);
    return 0;
}

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    int rc = 2;
    if (mode == "dialog") rc = dialogMode();
    if (mode == "message") rc = messageMode();
    if (mode == "list") rc = listMode();
    if (mode == "tooltip") rc = tooltipMode();
    if (mode == "fonts") rc = fontsMode();
    std::fflush(stdout);
    return rc;
}
