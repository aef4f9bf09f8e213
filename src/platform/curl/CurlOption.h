#pragma once

// Every libcurl option is set through these macros: an option libcurl refuses (a value out of
// its range, a feature this libcurl was built without, an option it does not know) is an error
// that names the option and carries libcurl's text, instead of a handle that quietly keeps the
// option's default.
//   SVCW_CURL_EASY_SET(handle, CURLOPT_TIMEOUT_MS, 5000L);
//   SVCW_CURL_SHARE_SET(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
//   SVCW_CURL_MULTI_SET(multi, CURLMOPT_MAXCONNECTS, 4L);
// They call curl_*_setopt with the option as written, so libcurl's own compile-time type check
// of the value still sees a constant option, and pass the option's name to the check.

#include <curl/curl.h>

#include <string>
#include <type_traits>

#include "recall/HttpPort.h"

namespace svcw::curl {

// The error of a refused option: HttpLayerError with libcurl's code (CURLE_FAILED_INIT for a
// share or multi handle, whose codes are of their own kinds) and "libcurl refused <option>:
// <libcurl's text>".
[[noreturn]] inline void throwOptionRefused(const char* name, int code, const char* text) {
    throw HttpLayerError(code, std::string("libcurl refused ") + name + ": " + text);
}

inline void checkEasyOption(CURLcode rc, const char* name) {
    if (rc != CURLE_OK) throwOptionRefused(name, rc, curl_easy_strerror(rc));
}
inline void checkShareOption(CURLSHcode rc, const char* name) {
    if (rc != CURLSHE_OK) throwOptionRefused(name, CURLE_FAILED_INIT, curl_share_strerror(rc));
}
inline void checkMultiOption(CURLMcode rc, const char* name) {
    if (rc != CURLM_OK) throwOptionRefused(name, CURLE_FAILED_INIT, curl_multi_strerror(rc));
}

// libcurl reads a value as the type its option takes (long, curl_off_t, a pointer, a function
// pointer) from a variable argument list: an int or a bool would be read as a long, so only
// those types pass (and the enums of the share options, which libcurl reads as int).
template <typename Value>
constexpr Value curlOptionValue(Value value) {
    static_assert(std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> ||
                      std::is_pointer_v<Value> || std::is_null_pointer_v<Value> ||
                      std::is_enum_v<Value>,
                  "a libcurl option takes a long, a curl_off_t or a pointer");
    return value;
}

}  // namespace svcw::curl

#define SVCW_CURL_EASY_SET(handle, option, value) \
    ::svcw::curl::checkEasyOption(                \
        curl_easy_setopt((handle), option, ::svcw::curl::curlOptionValue(value)), #option)
#define SVCW_CURL_SHARE_SET(share, option, value) \
    ::svcw::curl::checkShareOption(               \
        curl_share_setopt((share), option, ::svcw::curl::curlOptionValue(value)), #option)
#define SVCW_CURL_MULTI_SET(multi, option, value) \
    ::svcw::curl::checkMultiOption(               \
        curl_multi_setopt((multi), option, ::svcw::curl::curlOptionValue(value)), #option)
