/*
 * Formats dates and times by the process locale and converts UTF-8 text to the locale's character
 * set. The constructor reads that set once, so setlocale must have run before. Text passes through
 * unchanged when the set is UTF-8; otherwise iconv converts it piece by piece, and what it cannot
 * convert becomes a question mark instead of an error.
 */
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>

#include "platform/posix/system/PosixPlatform.h"

namespace svcw::posix {

namespace {

// The tm structure counts years from 1900 and months from 0, so 5 March 2024 becomes 124, 2 and 5.
tm toTm(const LocalDateTime& t) {
    tm out{};
    out.tm_year = t.year - 1900;
    out.tm_mon = t.month - 1;
    out.tm_mday = t.day;
    out.tm_hour = t.hour;
    out.tm_min = t.minute;
    out.tm_sec = t.second;
    out.tm_isdst = -1;
    // Weekday and day of the year, for formats that show them.
    tm copy = out;
    // timegm may normalise its argument, so it works on a copy and the caller's date and time stay
    // as given.
    if (::timegm(&copy) != -1) {
        out.tm_wday = copy.tm_wday;
        out.tm_yday = copy.tm_yday;
    }
    return out;
}

std::string format(const char* pattern, const LocalDateTime& t) {
    tm value = toTm(t);
    char text[128];
    // Returns 0 when the result does not fit the buffer, which gives an empty string.
    std::size_t n = std::strftime(text, sizeof text, pattern, &value);
    return std::string(text, n);
}

bool isUtf8(const std::string& codeset) {
    return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8";
}

class IconvHandle {
  public:
    IconvHandle(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~IconvHandle() {
        if (ok()) ::iconv_close(cd_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    // iconv_open signals failure with -1 cast to the handle type, not with null.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace

PosixLocale::PosixLocale() {
    const char* cs = ::nl_langinfo(CODESET);
    codeset_ = (cs != nullptr && *cs != '\0') ? cs : "UTF-8";
    // The C/POSIX locale reports ASCII; it is taken as UTF-8.
    if (codeset_ == "ANSI_X3.4-1968" || codeset_ == "ASCII") codeset_ = "UTF-8";
    utf8_ = isUtf8(codeset_);
}

std::string PosixLocale::shortDate(const LocalDateTime& t) const {
    return format("%x", t);
}
std::string PosixLocale::longTime(const LocalDateTime& t) const {
    return format("%X", t);
}

std::string PosixLocale::toCodePage(std::string_view utf8) const {
    if (utf8_) return std::string(utf8);
    return convertFromUtf8(utf8, codeset_);
}

std::string convertFromUtf8(std::string_view utf8, const std::string& codeset) {
    IconvHandle cd((codeset + "//TRANSLIT").c_str(), "UTF-8");
    // For a character set iconv does not know, the text is kept as UTF-8 rather than lost.
    if (!cd.ok()) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char buffer[256];
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        std::size_t rc = ::iconv(cd.get(), &in, &inLeft, &dst, &dstLeft);
        // Comes before the error test, because iconv may have converted part of the input before
        // it stopped.
        out.append(buffer, sizeof buffer - dstLeft);
        if (rc == static_cast<std::size_t>(-1)) {
            // Only the buffer was full; iconv has advanced the input, so the next round resumes
            // there.
            if (errno == E2BIG) continue;
            // No equivalent, or not valid UTF-8: one "?" for the character, then go on.
            out.push_back('?');
            // Continuation bytes go with their lead byte: for E2 82 AC skip grows to 3, giving one
            // question mark instead of three.
            std::size_t skip = 1;
            while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
            in += skip;
            inLeft -= skip;
        }
    }
    char* dst = buffer;
    // A call without input writes the closing sequence that stateful character sets need to return
    // to their initial state.
    std::size_t dstLeft = sizeof buffer;
    ::iconv(cd.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, sizeof buffer - dstLeft);
    return out;
}

}  // namespace svcw::posix
