#pragma once

// Every libcurl option is set through these macros: an option libcurl refuses (a value out of
// its range, a feature this libcurl was built without, an option it does not know) is an error
// that names the option and carries libcurl's text, instead of a handle that quietly keeps the
// option's default.
//   SVCW_CURL_EASY_SET(handle, CURLOPT_TIMEOUT_MS, 5000L);
//   SVCW_CURL_SHARE_SET(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
//   SVCW_CURL_MULTI_SET(multi, CURLMOPT_MAXCONNECTS, 4L);
// The option is written once, as a constant: the macro passes its name to the check, and the
// value's type is checked at compile time against the kind of value the option takes (libcurl's
// own check of it, typecheck-gcc.h, is for C only).
//
// Where nothing may throw (a destructor, the clean-up after a failure) an option is set with
// SVCW_CURL_EASY_TRY_SET, which says whether libcurl took it; the caller decides what a refusal
// means there (a handle that cannot be cleared is closed rather than kept).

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

template <typename Value>
constexpr bool isFunctionPointer =
    std::is_pointer_v<Value>&& std::is_function_v<std::remove_pointer_t<Value>>;
template <typename Value>
constexpr bool isDataPointer = std::is_pointer_v<Value> && !isFunctionPointer<Value>;

// libcurl reads an easy or multi option's value from a variable argument list as the type the
// option's number says (CURLOPTTYPE_*): a long, a data pointer, a function pointer, a curl_off_t
// or a curl_blob pointer. Any other type (an int, a bool, an enum; a long where a curl_off_t is
// read, which differ on Windows) would be read wrongly, so it does not compile.
template <auto option, typename Value>
constexpr Value curlOptionValue(Value value) {
    constexpr long kind = static_cast<long>(option) / 10000 * 10000;
    constexpr bool none = std::is_null_pointer_v<Value>;
    if constexpr (kind == CURLOPTTYPE_LONG) {
        static_assert(std::is_same_v<Value, long>, "this libcurl option takes a long");
    } else if constexpr (kind == CURLOPTTYPE_OBJECTPOINT) {
        static_assert(isDataPointer<Value> || none, "this libcurl option takes a data pointer");
    } else if constexpr (kind == CURLOPTTYPE_FUNCTIONPOINT) {
        static_assert(isFunctionPointer<Value> || none,
                      "this libcurl option takes a function pointer");
    } else if constexpr (kind == CURLOPTTYPE_OFF_T) {
        static_assert(std::is_same_v<Value, curl_off_t>, "this libcurl option takes a curl_off_t");
    } else {
        static_assert(std::is_same_v<Value, curl_blob*> || none,
                      "this libcurl option takes a curl_blob pointer");
    }
    return value;
}

// A share option's numbers carry no type: CURLSHOPT_SHARE and CURLSHOPT_UNSHARE take a
// curl_lock_data (read as an int), the lock functions a function pointer, the user data a data
// pointer.
template <auto option, typename Value>
constexpr Value curlShareOptionValue(Value value) {
    if constexpr (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
        static_assert(std::is_same_v<Value, curl_lock_data>,
                      "this libcurl share option takes a curl_lock_data");
    } else if constexpr (option == CURLSHOPT_LOCKFUNC || option == CURLSHOPT_UNLOCKFUNC) {
        static_assert(isFunctionPointer<Value> || std::is_null_pointer_v<Value>,
                      "this libcurl share option takes a function pointer");
    } else {
        static_assert(isDataPointer<Value> || std::is_null_pointer_v<Value>,
                      "this libcurl share option takes a data pointer");
    }
    return value;
}

}  // namespace svcw::curl

#define SVCW_CURL_EASY_SET(handle, option, value) \
    ::svcw::curl::checkEasyOption(                \
        curl_easy_setopt((handle), option, ::svcw::curl::curlOptionValue<option>(value)), #option)
#define SVCW_CURL_SHARE_SET(share, option, value)                                              \
    ::svcw::curl::checkShareOption(                                                            \
        curl_share_setopt((share), option, ::svcw::curl::curlShareOptionValue<option>(value)), \
        #option)
#define SVCW_CURL_MULTI_SET(multi, option, value) \
    ::svcw::curl::checkMultiOption(               \
        curl_multi_setopt((multi), option, ::svcw::curl::curlOptionValue<option>(value)), #option)
// True when libcurl took the option; for the paths that may not throw.
#define SVCW_CURL_EASY_TRY_SET(handle, option, value) \
    (curl_easy_setopt((handle), option, ::svcw::curl::curlOptionValue<option>(value)) == CURLE_OK)
