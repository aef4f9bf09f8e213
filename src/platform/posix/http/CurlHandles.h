/*
 * Gives libcurl's handles unique_ptr owners that call the matching cleanup function, which a null
 * pointer skips. A share handle must outlive the easy handles attached to it.
 */
#pragma once

// Owners of libcurl's C handles.

#include <curl/curl.h>

#include <memory>

namespace svcw::posix {

struct CurlEasyDeleter {
    void operator()(CURL* h) const noexcept { curl_easy_cleanup(h); }
};
using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlShareDeleter {
    void operator()(CURLSH* s) const noexcept { curl_share_cleanup(s); }
};
using CurlSharePtr = std::unique_ptr<CURLSH, CurlShareDeleter>;

struct CurlSlistDeleter {
    void operator()(curl_slist* l) const noexcept { curl_slist_free_all(l); }
};
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;

}  // namespace svcw::posix
