// A message hook that DialogProbe sets on the thread of the configuration dialog, so that it runs
// inside the installer's process, where the dialog's font handles are valid (they are not in any
// other process). On the probe's request it writes, beside this DLL, fonts.txt: one line
// "font ID FACE HEIGHT" (UTF-8) for the dialog (ID 0) and for each of its controls.

#include <windows.h>

#include <cstdio>

namespace {

HMODULE thisModule() {
    HMODULE m = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&thisModule), &m);
    return m;
}

void writeFont(FILE* f, int id, HWND w) {
    LOGFONTW lf{};
    auto font = reinterpret_cast<HFONT>(SendMessageW(w, WM_GETFONT, 0, 0));
    char face[LF_FACESIZE * 3] = "(none)";
    if (font != nullptr && GetObjectW(font, sizeof lf, &lf) != 0)
        WideCharToMultiByte(CP_UTF8, 0, lf.lfFaceName, -1, face, sizeof face, nullptr, nullptr);
    std::fprintf(f, "font %d %s %ld\n", id, face, lf.lfHeight);
}

void writeFonts(HWND dlg) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(thisModule(), path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (slash == nullptr) return;
    wchar_t part[MAX_PATH] = {};
    wchar_t done[MAX_PATH] = {};
    slash[1] = L'\0';
    _snwprintf(part, MAX_PATH, L"%lsfonts.part", path);
    _snwprintf(done, MAX_PATH, L"%lsfonts.txt", path);
    FILE* f = _wfopen(part, L"w");
    if (f == nullptr) return;
    writeFont(f, 0, dlg);
    for (HWND c = GetWindow(dlg, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
        writeFont(f, GetDlgCtrlID(c), c);
    std::fclose(f);
    MoveFileExW(part, done, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK fontHook(int code, WPARAM wp, LPARAM lp) {
    static const UINT request = RegisterWindowMessageW(L"SvcWSTavro.DialogProbe.Fonts");
    const auto* msg = reinterpret_cast<const MSG*>(lp);
    if (code == HC_ACTION && wp == PM_REMOVE && msg->message == request) writeFonts(msg->hwnd);
    return CallNextHookEx(nullptr, code, wp, lp);
}
