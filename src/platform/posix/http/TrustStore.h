#pragma once

// Where a libcurl handle finds the certificates it trusts. The TLS library decides how: on
// OpenSSL one X509 store per CA file, built once for the process (OpenSslTrustStore.cpp).

#include <curl/curl.h>

#include <string>

namespace svcw::posix {

// Makes the handle verify TLS peers against the system trust store plus caFile (a PEM bundle,
// "" for none). The store is read and parsed at the first call for a caFile and shared by every
// later connection. Call on a new handle, before any other trust option. Throws HttpLayerError
// (CURLE_SSL_CACERT_BADFILE) when caFile cannot be read or holds no certificate.
void useSharedTrustStore(CURL* handle, const std::string& caFile);

}  // namespace svcw::posix
