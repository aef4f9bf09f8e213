/*
 * Checks an endpoint in two independent steps: Resolve parses the URL and looks its host up, and
 * Connect opens a connection and reports how far it got. Connect runs an Attempt with verification
 * on and, when an https peer was reached but the attempt failed, a second one with verification
 * off, so that the caller can tell a broken handshake from an untrusted certificate. An Attempt
 * does its work in its constructor and keeps the libcurl handle, from which the address, the error
 * text and the certificate are read afterwards. Failures that libcurl or Winsock report end up as
 * text in the outcome.
 */
#include "platform/windows/http/SchannelEndpointProbe.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/curl/CurlHandles.h"
#include "platform/curl/TrustStore.h"
#include "platform/windows/system/WideText.h"
#include "recall/HttpPort.h"

namespace svcw::windows {
namespace {

using curl::CurlEasyPtr;
using curl::CurlTextPtr;
using curl::CurlUrlPtr;

// Winsock for this thread's calls, for as long as the object lives.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data{};
        error_ = ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() {
        // WSACleanup has to balance a successful WSAStartup; after a failed one there is nothing
        // to undo.
        if (error_ == 0) ::WSACleanup();
    }
    // A copy would call WSACleanup a second time for one WSAStartup.
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    int error() const { return error_; }

  private:
    int error_ = 0;
};

struct FreeAddrInfoW {
    void operator()(ADDRINFOW* a) const noexcept { ::FreeAddrInfoW(a); }
};
using AddrInfoPtr = std::unique_ptr<ADDRINFOW, FreeAddrInfoW>;

// Returns an empty string when the URL lacks the part or it cannot be read. The text libcurl
// allocates goes to CurlTextPtr at once and is copied out.
std::string urlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return {};
    CurlTextPtr text(raw);
    return text ? std::string(text.get()) : std::string();
}

std::string addressText(const sockaddr* address) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    // InetNtopW wants the bare address inside the structure, not the sockaddr. A family other than
    // AF_INET6 is read as IPv4.
    const void* raw =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    if (::InetNtopW(address->sa_family, raw, text, INET6_ADDRSTRLEN) == nullptr) return "?";
    return toUtf8(text);
}

// libcurl's own certificate parser (used with Schannel) writes the expiry as
// "YYYY-MM-DD HH:MM:SS GMT", which curl_getdate does not read.
std::optional<std::chrono::system_clock::time_point> expiry(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    char zone[8] = {};
    // All seven fields must convert and the zone must be GMT, so a date starting with a month name
    // gives nullopt. The width in %7s leaves room in zone for the terminating zero.
    if (std::sscanf(text.c_str(), " %d-%u-%u %d:%d:%d %7s", &year, &month, &day, &hour, &minute,
                    &second, zone) != 7 ||
        std::string_view(zone) != "GMT") {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month),
                                           std::chrono::day(day)};
    // Rejects dates that scan but do not exist, such as 2030-02-30.
    if (!date.ok()) return std::nullopt;
    // sys_days counts in UTC, which matches the GMT required above, so the machine's time zone
    // plays no part.
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

// The first certificate of the chain libcurl gathered: its "Subject", "Issuer" and
// "Expire Date" fields (libcurl's own parser writes "Date", OpenSSL's "date").
std::optional<PeerCertificate> firstCertificate(CURL* h) {
    // The list belongs to the handle, so it is read while the handle lives and the values are
    // copied into cert.
    curl_certinfo* info = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr ||
        info->num_of_certs < 1) {
        return std::nullopt;
    }
    PeerCertificate cert;
    for (curl_slist* field = info->certinfo[0]; field != nullptr; field = field->next) {
        const std::string_view line(field->data);
        // Splits at the first colon, since values may hold more: "Expire Date:2030-01-02 03:04:05
        // GMT" gives the name "Expire Date" and leaves the time whole.
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string value(line.substr(colon + 1));
        if (name == "Subject") {
            cert.subject = value;
        } else if (name == "Issuer") {
            cert.issuer = value;
        } else if (name == "Expire Date" || name == "Expire date") {
            cert.notAfter = expiry(value);
        }
    }
    return cert;
}

// One connection attempt with CONNECT_ONLY: TCP, and the TLS handshake for https, trusting
// what the recall client trusts.
class Attempt {
  public:
    // Does the whole attempt, so the other methods just read its result. A trust store that cannot
    // be set up ends it before any connection, with the exception's code in rc_ and its text in
    // failure_.
    Attempt(const std::string& url, const RecallTransportSettings& transport, bool verify) {
        handle_.reset(curl_easy_init());
        if (!handle_) {
            rc_ = CURLE_FAILED_INIT;
            return;
        }
        CURL* h = handle_.get();
        try {
            curl::useSharedTrustStore(h, transport.caFile);
        } catch (const HttpLayerError& e) {
            rc_ = static_cast<CURLcode>(e.code);
            failure_ = e.what();
            return;
        }
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        // Makes curl_easy_perform return once the connection, and for https the handshake, is
        // done, without an HTTP request.
        curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(transport.connectTimeout.count()));
        // Has to be on before the transfer, or libcurl gathers no certificates for
        // firstCertificate to read.
        curl_easy_setopt(h, CURLOPT_CERTINFO, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
        // 2 makes libcurl match the certificate against the host name; 0 switches that off along
        // with the chain check.
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
        // The handle keeps the address of error_, so an Attempt must stay where it was built.
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_);
        rc_ = curl_easy_perform(h);
    }

    bool ok() const { return rc_ == CURLE_OK; }
    CURL* handle() const { return handle_.get(); }

    // Whether the TCP connection was set up, whatever happened after it: libcurl records the
    // peer's address once the socket is connected.
    bool connected() const {
        // A failed handshake still counts as connected, because the address is there although rc_
        // is an error. Without a handle rc_ is CURLE_FAILED_INIT and the result is false.
        char* ip = nullptr;
        return ok() ||
               (handle_ && curl_easy_getinfo(handle_.get(), CURLINFO_PRIMARY_IP, &ip) == CURLE_OK &&
                ip != nullptr && ip[0] != '\0');
    }

    std::string error() const {
        // The set-up text comes first, since error_ is still empty then. Otherwise libcurl's
        // detailed text is used, or its general one for rc_ when the buffer is empty.
        if (!failure_.empty()) return failure_;
        std::string text = error_[0] != '\0' ? error_ : curl_easy_strerror(rc_);
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        // libcurl's text leaves out why the connection failed (refused, unreachable, ...):
        // Winsock's error, in the system's words.
        long osError = 0;
        // For a refused connection, for example, the code is 10061 and its system text is added in
        // parentheses.
        if (rc_ == CURLE_COULDNT_CONNECT && handle_ &&
            curl_easy_getinfo(handle_.get(), CURLINFO_OS_ERRNO, &osError) == CURLE_OK &&
            osError != 0) {
            text += " (" + systemMessage(static_cast<unsigned long>(osError)) + ")";
        }
        return text;
    }

    // Needs a handle, which connected() returning true guarantees; Connect calls it after that
    // check. An IPv6 host contains colons itself, so brackets keep it apart from the port.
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

ResolveOutcome SchannelEndpointProbe::Resolve(const std::string& url) {
    ResolveOutcome outcome;
    CurlUrlPtr parsed(curl_url());
    if (!parsed) {
        outcome.error = "curl_url failed";
        return outcome;
    }
    // With flags 0 a URL without a scheme is an error here; libcurl does not guess one.
    if (CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        outcome.error = std::string("parsing EndWeb: ") + curl_url_strerror(rc);
        return outcome;
    }
    outcome.host = urlPart(parsed.get(), CURLUPART_HOST, 0);
    // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none: "443" for https.
    outcome.port = urlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    std::string host = outcome.host;
    // An IPv6 literal comes in brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        // The lookup takes the literal without brackets, while outcome.host keeps them. A
        // bracketed text of 5 characters becomes substr(1, 3).
        host = host.substr(1, host.size() - 2);
    }

    // Declared before the address list, so it is destroyed after it: FreeAddrInfoW runs while
    // Winsock is still started.
    const WinsockSession winsock;
    if (winsock.error() != 0) {
        outcome.error = "WSAStartup: " + systemMessage(static_cast<unsigned long>(winsock.error()));
        return outcome;
    }
    ADDRINFOW hints{};
    // AF_UNSPEC asks for IPv4 and IPv6 alike; SOCK_STREAM keeps an address from coming back once
    // per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int rc =
        ::GetAddrInfoW(toWide(host).c_str(), toWide(outcome.port).c_str(), &hints, &found);
    AddrInfoPtr owner(found);
    if (rc != 0) {
        outcome.error = "Could not resolve host: " + outcome.host + ": " +
                        systemMessage(static_cast<unsigned long>(rc));
        return outcome;
    }
    for (const ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
        std::string text = addressText(a->ai_addr);
        // Keeps the resolver's order and drops repeated texts.
        if (std::find(outcome.addresses.begin(), outcome.addresses.end(), text) ==
            outcome.addresses.end()) {
            outcome.addresses.push_back(std::move(text));
        }
    }
    return outcome;
}

ConnectOutcome SchannelEndpointProbe::Connect(const std::string& url,
                                              const RecallTransportSettings& transport) {
    ConnectOutcome outcome;
    // Compares the scheme without regard to case. The length test comes first because begin() + 6
    // would run past the end of a shorter string.
    outcome.tls =
        url.size() >= 6 && std::equal(url.begin(), url.begin() + 6, "https:", [](char a, char b) {
            // tolower is undefined for negative values, which a plain char can hold.
            return std::tolower(static_cast<unsigned char>(a)) == b;
        });

    Attempt verified(url, transport, true);
    outcome.connected = verified.connected();
    if (!outcome.connected) {
        outcome.error = verified.error();
        return outcome;
    }
    outcome.address = verified.address();
    if (verified.ok()) {
        // A successful attempt over https implies a completed, verified handshake; over plain http
        // both stay false.
        outcome.handshake = outcome.tls;
        outcome.verified = outcome.tls;
        if (outcome.tls) outcome.certificate = firstCertificate(verified.handle());
        return outcome;
    }
    // This text stays in the outcome even if the second attempt succeeds, as it tells why
    // verification was refused.
    outcome.error = verified.error();
    if (!outcome.tls) return outcome;
    // The handshake or the verification failed. A second handshake that verifies nothing tells
    // the two apart and shows what the peer presents; nothing is sent over it.
    Attempt unverified(url, transport, false);
    // Success here means handshake true with verified left unset: the peer speaks TLS but was not
    // accepted. Failure leaves handshake unset too.
    if (unverified.ok()) {
        outcome.handshake = true;
        outcome.certificate = firstCertificate(unverified.handle());
    }
    return outcome;
}

}  // namespace svcw::windows
