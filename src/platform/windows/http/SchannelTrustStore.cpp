// The trust store on Schannel.
//
// Without a CA file libcurl leaves the verification to Schannel, which trusts the Windows trust
// store as Windows' own programs do (its automatic update of root certificates included). With
// a CA file libcurl verifies the peer itself, against a chain engine whose only roots are the
// certificates it is given: so it is given the roots of the Windows trust store (the ROOT and
// AuthRoot system stores, exported) followed by the CA file's certificates, as one PEM blob
// built once per CA file for the process.

#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/curl/CurlOption.h"
#include "platform/curl/TrustStore.h"
#include "platform/windows/http/SchannelTrustStore.h"

namespace svcw::curl {
namespace {

struct CertStoreCloser {
    void operator()(void* store) const noexcept { ::CertCloseStore(store, 0); }
};
using CertStorePtr = std::unique_ptr<void, CertStoreCloser>;

struct CertContextFreer {
    void operator()(const CERT_CONTEXT* cert) const noexcept { ::CertFreeCertificateContext(cert); }
};
using CertContextPtr = std::unique_ptr<const CERT_CONTEXT, CertContextFreer>;

// The PEM text of certificates, each one once.
class PemBundle {
  public:
    void add(const CERT_CONTEXT& cert) {
        const BYTE* der = cert.pbCertEncoded;
        const DWORD size = cert.cbCertEncoded;
        if (!seen_.emplace(reinterpret_cast<const char*>(der), size).second) return;
        constexpr DWORD kFlags = CRYPT_STRING_BASE64HEADER;
        DWORD chars = 0;
        if (!::CryptBinaryToStringA(der, size, kFlags, nullptr, &chars)) return;
        std::string pem(chars, '\0');
        if (!::CryptBinaryToStringA(der, size, kFlags, pem.data(), &chars)) return;
        pem.resize(chars);
        text_ += pem;
    }
    const std::string& text() const { return text_; }

  private:
    std::set<std::string> seen_;
    std::string text_;
};

// The roots the process's user trusts: the trusted and the third-party root certification
// authorities. The user's logical stores include the machine's (for a service under
// LocalSystem, the machine's are all there is) even when the user has no store of its own, so
// they are not opened "existing only".
void addSystemRoots(PemBundle& bundle) {
    for (const wchar_t* name : {L"ROOT", L"AuthRoot"}) {
        CertStorePtr store(
            ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                            CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, name));
        if (!store) continue;  // a store that cannot be opened adds nothing
        // Each call frees the context it is given.
        for (const CERT_CONTEXT* cert = nullptr;
             (cert = ::CertEnumCertificatesInStore(store.get(), cert)) != nullptr;) {
            bundle.add(*cert);
        }
    }
}

// Adds every certificate of a PEM bundle that Windows can read; returns how many were read.
int addPemCertificates(PemBundle& bundle, std::string_view pem) {
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
    int read = 0;
    for (std::size_t at = pem.find(kBegin); at != std::string_view::npos;
         at = pem.find(kBegin, at)) {
        std::size_t stop = pem.find(kEnd, at);
        if (stop == std::string_view::npos) break;
        stop += kEnd.size();
        const std::string_view block = pem.substr(at, stop - at);
        at = stop;
        DWORD size = 0;
        if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                    CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) ||
            size == 0) {
            continue;
        }
        std::vector<BYTE> der(size);
        if (!::CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                    CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                    nullptr)) {
            continue;
        }
        CertContextPtr cert(::CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size));
        if (!cert) continue;
        bundle.add(*cert);
        ++read;
    }
    return read;
}

std::string buildBlob(const std::string& caFile) {
    const std::string pem = readCaFile(caFile);
    PemBundle bundle;
    addSystemRoots(bundle);
    if (addPemCertificates(bundle, pem) == 0) throwBadCaFile(caFile, "no PEM certificate in it");
    return bundle.text();
}

}  // namespace

// One blob per CA file for the whole process; a file that failed is tried again next time.
const std::string& sharedCaBlob(const std::string& caFile) {
    static std::mutex lock;
    static std::map<std::string, std::string> blobs;
    std::lock_guard guard(lock);
    auto found = blobs.find(caFile);
    if (found == blobs.end()) found = blobs.emplace(caFile, buildBlob(caFile)).first;
    return found->second;
}

void useSharedTrustStore(CURL* handle, const std::string& caFile) {
    // A revoked certificate is refused, but a chain whose revocation cannot be checked (no
    // revocation list or responder named, or none reachable from the server) is not: by default
    // Schannel refuses those too, where OpenSSL on Linux checks no revocation at all.
    SVCW_CURL_EASY_SET(handle, CURLOPT_SSL_OPTIONS,
                       static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    if (caFile.empty()) return;  // Schannel's own verification against the Windows trust store
    const std::string& blob = sharedCaBlob(caFile);
    // The handle keeps its own copy, so no handle depends on when the process frees the blob.
    curl_blob option{const_cast<char*>(blob.data()), blob.size(), CURL_BLOB_COPY};
    SVCW_CURL_EASY_SET(handle, CURLOPT_CAINFO_BLOB, &option);
}

}  // namespace svcw::curl
