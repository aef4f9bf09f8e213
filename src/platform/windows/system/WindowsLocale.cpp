/*
 * Formats dates and times in a locale's style and converts text between UTF-8 and a code page.
 * Locale name and code page are fixed at construction, and the const methods only read them.
 * Formatting goes through SYSTEMTIME and wide text before ending in UTF-8; code page conversion
 * goes through UTF-16 in both directions. A failed format gives an empty string, whereas a failed
 * conversion hands back its input bytes.
 */
#include <windows.h>

#include "platform/windows/system/WideText.h"
#include "platform/windows/system/WindowsPlatform.h"

namespace svcw::windows {

namespace {

SYSTEMTIME toSystemTime(const LocalDateTime& t) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.year);
    st.wMonth = static_cast<WORD>(t.month);
    st.wDay = static_cast<WORD>(t.day);
    st.wHour = static_cast<WORD>(t.hour);
    st.wMinute = static_cast<WORD>(t.minute);
    st.wSecond = static_cast<WORD>(t.second);
    st.wMilliseconds = static_cast<WORD>(t.millisecond);
    // The day of the week, for formats that show it.
    FILETIME ft{};
    // The conversion to FILETIME ignores wDayOfWeek and the way back fills it in. For an
    // impossible date such as 31 February the first call fails and st keeps day of week 0.
    if (::SystemTimeToFileTime(&st, &ft)) ::FileTimeToSystemTime(&ft, &st);
    return st;
}

}  // namespace

WindowsLocale::WindowsLocale() : codePage_(::GetACP()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // If the lookup fails the name stays empty, which the formatting methods take to mean the
    // user's default locale.
    if (::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) > 0) localeName_ = name;
}

WindowsLocale::WindowsLocale(std::wstring localeName, unsigned codePage)
    : localeName_(std::move(localeName)), codePage_(codePage) {}

std::string WindowsLocale::shortDate(const LocalDateTime& t) const {
    const SYSTEMTIME st = toSystemTime(t);
    const wchar_t* locale = localeName_.empty() ? LOCALE_NAME_USER_DEFAULT : localeName_.c_str();
    wchar_t text[128] = {};
    const int n = ::GetDateFormatEx(locale, DATE_SHORTDATE, &st, nullptr, text, 128, nullptr);
    // n includes the terminating null: "1/2/2024" returns 9, of which 8 characters are kept.
    return n > 0 ? toUtf8(std::wstring_view(text, static_cast<std::size_t>(n - 1))) : std::string();
}

std::string WindowsLocale::longTime(const LocalDateTime& t) const {
    const SYSTEMTIME st = toSystemTime(t);
    const wchar_t* locale = localeName_.empty() ? LOCALE_NAME_USER_DEFAULT : localeName_.c_str();
    wchar_t text[128] = {};
    // Flags of 0 keep the seconds, and the null format string selects the locale's own time
    // pattern.
    const int n = ::GetTimeFormatEx(locale, 0, &st, nullptr, text, 128);
    return n > 0 ? toUtf8(std::wstring_view(text, static_cast<std::size_t>(n - 1))) : std::string();
}

std::string WindowsLocale::toCodePage(std::string_view utf8) const {
    return convertToCodePage(utf8, codePage_);
}

std::string WindowsLocale::fromCodePage(std::string_view bytes) const {
    // With UTF-8 as the code page the bytes pass through unchecked, so invalid sequences are kept
    // and not replaced by U+FFFD.
    if (codePage_ == CP_UTF8 || bytes.empty()) return std::string(bytes);
    const int size = static_cast<int>(bytes.size());
    const int n = ::MultiByteToWideChar(codePage_, 0, bytes.data(), size, nullptr, 0);
    // A code page Windows cannot convert from leaves the bytes as they came, so the text is not
    // lost.
    if (n <= 0) return std::string(bytes);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(codePage_, 0, bytes.data(), size, wide.data(), n);
    return toUtf8(wide);
}

std::string convertToCodePage(std::string_view utf8, unsigned codePage) {
    if (codePage == CP_UTF8) return std::string(utf8);
    // UTF-16 is the necessary middle step, as Windows has no direct conversion between two byte
    // encodings; invalid UTF-8 is already U+FFFD by the time the code page is applied.
    const std::wstring wide = toWide(utf8);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // No flags: best fit where the code page has one, its default character where not.
    const int n =
        ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    // Falls back to the UTF-8 input, for instance when the code page is not installed.
    if (n <= 0) return std::string(utf8);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace svcw::windows
