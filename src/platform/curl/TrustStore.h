#pragma once

// Where a libcurl handle finds the certificates it trusts: the system trust store plus the
// CAFile setting. How it is handed over belongs to the TLS library libcurl is built with, so
// each platform brings its own implementation of useSharedTrustStore: OpenSSL on Linux
// (posix/http/OpenSslTrustStore.cpp), Schannel on Windows (windows/http/SchannelTrustStore.cpp).

#include <curl/curl.h>

#include <string>

namespace svcw::curl {

// Makes the handle verify TLS peers against the system trust store plus caFile (a PEM bundle,
// "" for none). What is built from caFile is built once per process, at the first call for that
// caFile, and shared by every later connection. Call on a new handle, before any other trust
// option. Throws HttpLayerError (CURLE_SSL_CACERT_BADFILE) when caFile cannot be read or holds
// no certificate; the next call tries the file again.
void useSharedTrustStore(CURL* handle, const std::string& caFile);

// The bytes of caFile (a UTF-8 path). Throws the CA file's HttpLayerError when it is missing,
// unreadable or empty.
std::string readCaFile(const std::string& caFile);

// Throws HttpLayerError (CURLE_SSL_CACERT_BADFILE) "reading the CA file: <caFile>: <reason>".
[[noreturn]] void throwBadCaFile(const std::string& caFile, const std::string& reason);

}  // namespace svcw::curl
