/*
 * Ties each kind of libcurl handle to the function that releases it, through unique_ptr, so early
 * returns and exceptions release it too. A null handle from a failed init call is simply not
 * released.
 */
#pragma once

// Owners of libcurl's C handles.

#include <curl/curl.h>

#include <memory>

namespace svcw::curl {

struct CurlEasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlMultiDeleter {
    void operator()(CURLM* m) const noexcept { curl_multi_cleanup(m); }
};
using CurlMultiPtr = std::unique_ptr<CURLM, CurlMultiDeleter>;

// libcurl refuses to clean up a share still in use, so easy handles attached to it must go first.
struct CurlShareDeleter {
    void operator()(CURLSH* s) const noexcept { curl_share_cleanup(s); }
};
using CurlSharePtr = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

struct CurlUrlDeleter {
    void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Text that libcurl allocated for the caller (curl_url_get and friends).
struct CurlTextDeleter {
    // Text from libcurl must go back through curl_free, not delete.
    void operator()(char* p) const noexcept { curl_free(p); }
};
using CurlTextPtr = std::unique_ptr<char, CurlTextDeleter>;

}  // namespace svcw::curl
