// What libcurl is given on Windows with a CA file: the roots of the Windows trust store and the
// file's certificates, built once; and the CA file's failures with the Linux build's messages
// and number.

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <wincrypt.h>

#include <curl/curl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/windows/http/SchannelTrustStore.h"
#include "recall/HttpPort.h"

namespace svcw {
namespace {

// A self-signed certificate that no trust store holds.
constexpr const char* kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBojCCAUmgAwIBAgIUUdUe9ppJ4wdPRI6c0RxY4p9k244wCgYIKoZIzj0EAwIw\n"
    "JjEkMCIGA1UEAwwbU3ZjV1NUYXZybyB0cnVzdCBzdG9yZSB0ZXN0MCAXDTI2MTIx\n"
    "NTEzMjgwOVoYDzIxMjYxMTIxMTMyODA5WjAmMSQwIgYDVQQDDBtTdmNXU1RhdnJv\n"
    "IHRydXN0IHN0b3JlIHRlc3QwWTATBgcqhkjOPQIBBggqhkjOPQMBBwNCAAQzb0O3\n"
    "F5KWo686lmTmKjGdUA4cfDas3rkye11BUnjyTSKKkGdS1Z8WZ1kN2u5b27g9pQOV\n"
    "iyCSYnK3nK1TKWqWo1MwUTAdBgNVHQ4EFgQUGTxdFBB4dqQGVcy8pR5YcODnI8Iw\n"
    "HwYDVR0jBBgwFoAUGTxdFBB4dqQGVcy8pR5YcODnI8IwDwYDVR0TAQH/BAUwAwEB\n"
    "/zAKBggqhkjOPQQDAgNHADBEAiBdv7lcuD2PkgiGNKOU6Dm9v1lGm1n+6RSzYIsI\n"
    "0gaBZwIgdrvdOxZuqzNDXVdfBkbOsogA/ryAh8TZAisESrMUW60=\n"
    "-----END CERTIFICATE-----\n";

// Base64 text without line breaks, so that PEM texts wrapped differently compare.
std::string unwrapped(std::string text) {
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

// The base64 bodies of the certificates in the process user's ROOT store.
std::vector<std::string> rootStoreCertificates() {
    std::vector<std::string> bodies;
    HCERTSTORE store = ::CertOpenSystemStoreW(0, L"ROOT");
    if (store == nullptr) return bodies;
    for (const CERT_CONTEXT* cert = nullptr;
         (cert = ::CertEnumCertificatesInStore(store, cert)) != nullptr;) {
        DWORD chars = 0;
        const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
        ::CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, nullptr, &chars);
        std::string body(chars, '\0');
        ::CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, body.data(),
                               &chars);
        body.resize(chars);
        bodies.push_back(body);
    }
    ::CertCloseStore(store, 0);
    return bodies;
}

std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

TEST(SchannelTrustStoreTest, CaFileBlobHoldsTheWindowsRootsAndTheFilesCertificateBuiltOnce) {
    const std::vector<std::string> roots = rootStoreCertificates();
    ASSERT_FALSE(roots.empty()) << "the ROOT store is empty here: nothing to compare";
    test::TempDir dir;
    // A path outside the ANSI code page: the file is opened by its Unicode name.
    const auto file = dir.path() / std::filesystem::path(u8"certificação ✓.pem");
    test::writeFile(file, kCertificate);

    const std::string& blob = curl::sharedCaBlob(pathText(file));
    const std::string text = unwrapped(blob);
    EXPECT_NE(text.find(unwrapped(kCertificate).substr(27, 200)), std::string::npos);
    const auto missing = std::count_if(roots.begin(), roots.end(), [&](const std::string& body) {
        return text.find(body) == std::string::npos;
    });
    EXPECT_EQ(missing, 0) << "of " << roots.size() << " roots";
    EXPECT_EQ(&curl::sharedCaBlob(pathText(file)), &blob) << "built once for the process";
}

TEST(SchannelTrustStoreTest, UnusableCaFileFailsWithTheCaFileErrorAndIsTriedAgain) {
    test::TempDir dir;
    const struct {
        const char* name;
        const char* content;  // nullptr: no such file
        const char* reason;
    } cases[] = {
        {"none.pem", nullptr, "missing, unreadable or empty"},
        {"empty.pem", "", "missing, unreadable or empty"},
        {"text.pem", "no certificate here\n", "no PEM certificate in it"},
        {"broken.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         "no PEM certificate in it"},
    };
    for (const auto& c : cases) {
        const std::string file = dir.file(c.name);
        if (c.content != nullptr) test::writeFile(file, c.content);
        try {
            curl::sharedCaBlob(file);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const HttpLayerError& e) {
            EXPECT_EQ(e.code, CURLE_SSL_CACERT_BADFILE) << c.name;
            EXPECT_EQ(std::string(e.what()), "reading the CA file: " + file + ": " + c.reason);
        }
        // The next call reads the file again.
        test::writeFile(file, kCertificate);
        EXPECT_NO_THROW(curl::sharedCaBlob(file)) << c.name;
    }
}

}  // namespace
}  // namespace svcw
