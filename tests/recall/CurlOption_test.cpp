// The libcurl option helper: an option this libcurl refuses is an HttpLayerError that names the
// option and carries libcurl's text; one it takes passes silently.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/curl/CurlHandles.h"
#include "platform/curl/CurlOption.h"

namespace svcw::curl {
namespace {

// An option number no libcurl knows: the multi handle refuses only those (its values are taken
// as they come).
constexpr CURLMoption kUnknownMultiOption = static_cast<CURLMoption>(CURLOPTTYPE_LONG + 9999);

// One row of the table below: set applies a value libcurl must refuse, message and code are what
// the resulting HttpLayerError has to hold, and what only labels a failing row.
struct Refused {
    const char* what;
    std::function<void()> set;
    std::string message;
    int code;
};

// Each row runs its own setter and compares the whole error text, which is "libcurl refused ", the
// option as spelled in the macro call, and libcurl's wording. Renaming kUnknownMultiOption
// therefore changes the text its row must expect.
TEST(CurlOptionTest, RefusedOptionIsAnErrorWithItsName) {
    CurlEasyPtr easy(curl_easy_init());
    CurlSharePtr share(curl_share_init());
    CurlMultiPtr multi(curl_multi_init());
    ASSERT_TRUE(easy && share && multi);
    CURL* h = easy.get();
    const std::string badArgument = "A libcurl function was given a bad argument";
    // The setters capture h, share and multi by reference, so the handles are declared ahead of
    // the loop and outlive every call.
    for (const Refused& r : {
             Refused{"TLS version out of range",
                     [&] { SVCW_CURL_EASY_SET(h, CURLOPT_SSLVERSION, 999L); },
                     "libcurl refused CURLOPT_SSLVERSION: " + badArgument,
                     CURLE_BAD_FUNCTION_ARGUMENT},
             Refused{
                 "redirections below -1", [&] { SVCW_CURL_EASY_SET(h, CURLOPT_MAXREDIRS, -2L); },
                 "libcurl refused CURLOPT_MAXREDIRS: " + badArgument, CURLE_BAD_FUNCTION_ARGUMENT},
             Refused{"negative size cap",
                     [&] {
                         // The setopt functions of libcurl are variadic and convert nothing: a
                         // _LARGE option reads a curl_off_t, hence the cast, and the numeric
                         // options read a long, hence the L suffixes.
                         SVCW_CURL_EASY_SET(h, CURLOPT_MAXFILESIZE_LARGE,
                                            static_cast<curl_off_t>(-1));
                     },
                     "libcurl refused CURLOPT_MAXFILESIZE_LARGE: " + badArgument,
                     CURLE_BAD_FUNCTION_ARGUMENT},
             Refused{"unknown protocol",
                     [&] { SVCW_CURL_EASY_SET(h, CURLOPT_PROTOCOLS_STR, "http,nosuch"); },
                     "libcurl refused CURLOPT_PROTOCOLS_STR: Unsupported protocol",
                     CURLE_UNSUPPORTED_PROTOCOL},
             Refused{
                 "share of an unknown kind of data",
                 [&] { SVCW_CURL_SHARE_SET(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_LAST); },
                 "libcurl refused CURLSHOPT_SHARE: Unknown share option", CURLE_FAILED_INIT},
             Refused{"unknown multi option",
                     [&] { SVCW_CURL_MULTI_SET(multi.get(), kUnknownMultiOption, 1L); },
                     "libcurl refused kUnknownMultiOption: Unknown option", CURLE_FAILED_INIT},
         }) {
        try {
            r.set();
            // Reached only when the setter returned without throwing. It records the failure and
            // the loop goes on to the next row; an exception of another type is not caught here
            // and ends the test.
            ADD_FAILURE() << r.what << ": taken";
        } catch (const HttpLayerError& e) {
            EXPECT_EQ(std::string(e.what()), r.message) << r.what;
            // Share and multi calls report through their own result enumerations, whose numbers
            // mean other things than a CURLcode, so those two rows expect CURLE_FAILED_INIT and
            // only the text tells the cause.
            EXPECT_EQ(e.code, r.code) << r.what;
        }
    }
}

// The counterpart with values libcurl takes, one or more per kind of handle, so a helper that
// threw every time would not pass both tests.
TEST(CurlOptionTest, OptionTakenPassesAndTrySetSaysWhich) {
    CurlEasyPtr easy(curl_easy_init());
    CurlSharePtr share(curl_share_init());
    CurlMultiPtr multi(curl_multi_init());
    ASSERT_TRUE(easy && share && multi);
    CURL* h = easy.get();
    EXPECT_NO_THROW(
        SVCW_CURL_EASY_SET(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)));
    // -1 is the lowest value CURLOPT_MAXREDIRS takes and means no limit; -2 is the first one
    // refused.
    EXPECT_NO_THROW(SVCW_CURL_EASY_SET(h, CURLOPT_MAXREDIRS, -1L));
    EXPECT_NO_THROW(SVCW_CURL_SHARE_SET(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS));
    EXPECT_NO_THROW(SVCW_CURL_MULTI_SET(multi.get(), CURLMOPT_MAXCONNECTS, 4L));
    EXPECT_TRUE(SVCW_CURL_EASY_TRY_SET(h, CURLOPT_MAXREDIRS, 5L));
    // The same refused value that throws through the plain macro comes back as false here, and an
    // exception would fail the test.
    EXPECT_FALSE(SVCW_CURL_EASY_TRY_SET(h, CURLOPT_MAXREDIRS, -2L));
}

}  // namespace
}  // namespace svcw::curl
