/*
 * Shows a command's result or an escaped error twice: as plain text on a standard stream and then
 * in a modal box. It also finds the full path of the running program, growing its buffer until the
 * path fits.
 */
#include <cstdio>

#include "platform/windows/service/ScmService.h"
#include "platform/windows/service/WindowsService.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

namespace {

// Used for the boxes only; the streams get the text with its line breaks.
std::string withoutFinalLineBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A modal box with one OK button, centred on the screen (no owner window).
void showBox(const std::string& text, const wchar_t* caption, UINT icon) {
    ::MessageBoxW(nullptr, toWide(withoutFinalLineBreak(text)).c_str(), caption,
                  MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND);
}

}  // namespace

std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller n is complete. The
        // buffer goes from 260 to 520 characters and so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void showCommandOutcome(const CommandOutcome& outcome) {
    // Both streams are written and flushed before a box opens, since a box blocks until someone
    // closes it.
    std::fputs(outcome.out.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(outcome.err.c_str(), stderr);
    std::fflush(stderr);
    if (!outcome.out.empty()) showBox(outcome.out, L"Information", MB_ICONINFORMATION);
    if (!outcome.err.empty()) showBox(outcome.err, L"Error", MB_ICONERROR);
}

void showApplicationError(const std::string& errorClass, const std::string& text) {
    const std::string message =
        "Exception " + errorClass + " in module " + executableFileName() + ".\n" + text;
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    showBox(message, L"Application Error", MB_ICONERROR);
}

}  // namespace svcw::windows
