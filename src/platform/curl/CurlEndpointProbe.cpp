#include "CurlEndpointProbe.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>

#include "CurlHandles.h"
#include "CurlOption.h"
#include "TrustStore.h"
#include "recall/HttpPort.h"
#include "util/Text.h"

namespace svcw::curl {
namespace {

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
    CurlTextPtr text(raw);
    return text ? std::string(text.get()) : std::string();
}

// The certificate's expiry as libcurl writes it: OpenSSL's form ("Jan  1 00:00:00 2030 GMT"),
// which curl_getdate reads, or that of libcurl's own parser (used with Schannel),
// "YYYY-MM-DD HH:MM:SS GMT", which it does not.
std::optional<std::chrono::system_clock::time_point> expiry(const std::string& text) {
    if (const time_t when = curl_getdate(text.c_str(), nullptr); when != -1)
        return std::chrono::system_clock::from_time_t(when);
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    char zone[8] = {};
    if (std::sscanf(text.c_str(), " %d-%u-%u %d:%d:%d %7s", &year, &month, &day, &hour, &minute,
                    &second, zone) != 7 ||
        std::string_view(zone) != "GMT") {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

// The first certificate of the chain libcurl gathered: its "Subject", "Issuer" and expiry
// fields (OpenSSL's names it "Expire date", libcurl's own parser "Expire Date").
std::optional<PeerCertificate> firstCertificate(CURL* h) {
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
        info->num_of_certs < 1) {
        return std::nullopt;
    }
    PeerCertificate cert;
    for (curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
        const std::string_view line(field->data);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string value(line.substr(colon + 1));
        if (name == "Subject") {
            cert.subject = value;
        } else if (name == "Issuer") {
            cert.issuer = value;
        } else if (equalsIgnoreCase(name, "Expire date")) {
            cert.notAfter = expiry(value);
        }
    }
    return cert;
}

// One connection attempt with CONNECT_ONLY: TCP, and the TLS handshake for https, trusting
// what the recall client trusts.
class Attempt {
  public:
    Attempt(const std::string& url, const RecallTransportSettings& transport, bool verify) {
        handle_.reset(curl_easy_init());
        if (!handle_) {
            rc_ = CURLE_FAILED_INIT;
            return;
        }
        CURL* h = handle_.get();
        // A CA file that cannot be used or an option libcurl refuses is the attempt's failure,
        // reported as the probe's error like a connection that failed.
        try {
            useSharedTrustStore(h, transport.caFile);
            SVCW_CURL_EASY_SET(h, CURLOPT_URL, url.c_str());
            SVCW_CURL_EASY_SET(h, CURLOPT_CONNECT_ONLY, 1L);
            SVCW_CURL_EASY_SET(h, CURLOPT_NOSIGNAL, 1L);
            SVCW_CURL_EASY_SET(h, CURLOPT_PROTOCOLS_STR, "http,https");
            SVCW_CURL_EASY_SET(h, CURLOPT_CONNECTTIMEOUT_MS,
                               static_cast<long>(transport.connectTimeout.count()));
            SVCW_CURL_EASY_SET(h, CURLOPT_CERTINFO, 1L);
            SVCW_CURL_EASY_SET(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
            SVCW_CURL_EASY_SET(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
            SVCW_CURL_EASY_SET(h, CURLOPT_ERRORBUFFER, error_);
        } catch (const HttpLayerError& e) {
            rc_ = static_cast<CURLcode>(e.code);
            failure_ = e.what();
            return;
        }
        rc_ = curl_easy_perform(h);
    }

    bool ok() const { return rc_ == CURLE_OK; }
    CURL* handle() const { return handle_.get(); }

    // Whether the TCP connection was set up, whatever happened after it: libcurl records the
    // peer's address once the socket is connected (its connect time waits for TLS as well).
    bool connected() const {
        char* ip = nullptr;
        return ok() ||
               (handle_ && curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_IP, &ip) == CURLE_OK &&
                ip != nullptr && ip[0] != '\0');
    }

    // libcurl's message; for a failed connect, the OS's reason after it, which libcurl's text
    // leaves out (refused, unreachable, ...).
    template <class OsText>
    std::string error(const OsText& osErrorText) const {
        if (!failure_.empty()) return failure_;
        std::string text(trim(error_[0] != '\0' ? error_ : curl_easy_strerror(rc_), " \n"));
        long osError = 0;
        if (rc_ == CURLE_COULDNT_CONNECT && handle_ &&
            curl_easy_getinfo(handle_.get(), CURLINFO_OS_ERRNO, &osError) == CURLE_OK &&
            osError != 0) {
            text += " (" + osErrorText(osError) + ")";
        }
        return text;
    }

    std::string address() const {
        char* ip = nullptr;
        long port = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_IP, &ip);
        curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_PORT, &port);
        const std::string host = ip ? ip : "?";
        return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
               std::to_string(port);
    }

  private:
    CurlEasyPtr handle_;
    CURLcode rc_ = CURLE_OK;
    std::string failure_;  // set up failed before any connection
    char error_[CURL_ERROR_SIZE] = {};
};

}  // namespace

ResolveOutcome CurlEndpointProbe::resolve(const std::string& url) {
    ResolveOutcome outcome;
    CurlUrlPtr parsed(curl_url());
    if (!parsed) {
        outcome.error = "curl_url failed";
        return outcome;
    }
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        outcome.error = std::string("parsing EndWeb: ") + curl_url_strerror(rc);
        return outcome;
    }
    outcome.host = urlPart(parsed.get(), CURLUPART_HOST, 0);
    outcome.port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::string host = outcome.host;
    // An IPv6 literal comes in brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    std::string error;
    outcome.addresses = resolveHost(host, outcome.port, error);
    if (outcome.addresses.empty())
        outcome.error = "Could not resolve host: " + outcome.host + ": " + error;
    return outcome;
}

ConnectOutcome CurlEndpointProbe::connect(const std::string& url,
                                          const RecallTransportSettings& transport) {
    const auto osText = [this](long code) { return osErrorText(code); };
    ConnectOutcome outcome;
    outcome.tls = startsWithIgnoreCase(url, "https:");

    Attempt verified(url, transport, true);
    outcome.connected = verified.connected();
    if (!outcome.connected) {
        outcome.error = verified.error(osText);
        return outcome;
    }
    outcome.address = verified.address();
    if (verified.ok()) {
        outcome.handshake = outcome.tls;
        outcome.verified = outcome.tls;
        if (outcome.tls) outcome.certificate = firstCertificate(verified.handle());
        return outcome;
    }
    outcome.error = verified.error(osText);
    if (!outcome.tls) return outcome;
    // The handshake or the verification failed. A second handshake that verifies nothing tells
    // the two apart and shows what the peer presents; nothing is sent over it.
    Attempt unverified(url, transport, false);
    if (unverified.ok()) {
        outcome.handshake = true;
        outcome.certificate = firstCertificate(unverified.handle());
    }
    return outcome;
}

}  // namespace svcw::curl
