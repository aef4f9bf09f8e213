#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/curl/CurlOption.h"
#include "platform/curl/TrustStore.h"
#include "recall/HttpPort.h"

// The trust store on OpenSSL: one X509 store per CA file, handed to each connection's context.

namespace svcw::curl {
namespace {

struct X509StoreDeleter {
    void operator()(X509_STORE* s) const noexcept { X509_STORE_free(s); }
};
using X509StorePtr = std::unique_ptr<X509_STORE, X509StoreDeleter>;

struct BioDeleter {
    void operator()(BIO* b) const noexcept { BIO_free(b); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;

struct X509InfoStackDeleter {
    void operator()(STACK_OF(X509_INFO) * s) const noexcept {
        sk_X509_INFO_pop_free(s, X509_INFO_free);
    }
};
using X509InfoStackPtr = std::unique_ptr<STACK_OF(X509_INFO), X509InfoStackDeleter>;

// Adds every certificate and revocation list of a PEM bundle; returns how many were added.
int addPem(X509_STORE* store, const std::string& pem) {
    BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return 0;
    X509InfoStackPtr infos(PEM_X509_INFO_read_bio(bio.get(), nullptr, nullptr, nullptr));
    if (!infos) return 0;
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(infos.get()); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos.get(), i);
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
        if (info->crl && X509_STORE_add_crl(store, info->crl) == 1) ++added;
    }
    return added;
}

// The system store as libcurl would load it (its built-in bundle file and folder), plus caFile.
X509StorePtr buildStore(CURL* handle, const std::string& caFile) {
    X509StorePtr store(X509_STORE_new());
    if (!store) throw HttpLayerError(CURLE_OUT_OF_MEMORY, "X509_STORE_new failed");
    char* systemFile = nullptr;
    char* systemFolder = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CAINFO, &systemFile);
    curl_easy_getinfo(handle, CURLINFO_CAPATH, &systemFolder);
    // A missing system bundle leaves the CA file alone to decide, as libcurl's own loading did.
    if (systemFile) X509_STORE_load_file(store.get(), systemFile);
    if (systemFolder) X509_STORE_load_path(store.get(), systemFolder);
    if (!caFile.empty()) {
        if (addPem(store.get(), readCaFile(caFile)) == 0)
            throwBadCaFile(caFile, "no PEM certificate in it");
    }
    ERR_clear_error();  // failures above are answered here, not left for the next TLS call
    return store;
}

// One store per CA file for the whole process; a file that failed is tried again next time.
X509_STORE* sharedStore(CURL* handle, const std::string& caFile) {
    static std::mutex lock;
    static std::map<std::string, X509StorePtr> stores;
    std::lock_guard guard(lock);
    auto found = stores.find(caFile);
    if (found == stores.end()) found = stores.emplace(caFile, buildStore(handle, caFile)).first;
    return found->second.get();
}

CURLcode onSslContext(CURL*, void* sslContext, void* store) {
    // The context takes its own reference; the store is shared by every connection.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), static_cast<X509_STORE*>(store));
    return CURLE_OK;
}

}  // namespace

void useSharedTrustStore(CURL* handle, const std::string& caFile) {
    X509_STORE* store = sharedStore(handle, caFile);
    // libcurl loads nothing itself; the context gets the shared store instead.
    SVCW_CURL_EASY_SET(handle, CURLOPT_CAINFO, nullptr);
    SVCW_CURL_EASY_SET(handle, CURLOPT_CAPATH, nullptr);
    SVCW_CURL_EASY_SET(handle, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
    SVCW_CURL_EASY_SET(handle, CURLOPT_SSL_CTX_DATA, store);
}

}  // namespace svcw::curl
