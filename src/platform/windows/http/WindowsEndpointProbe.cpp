/*
 * Looks up a host and port through Winsock and turns system error codes into text. resolveHost
 * starts Winsock for the length of the call, walks the list that GetAddrInfoW returns and gives
 * back each distinct address as UTF-8 text. A failure yields an empty vector and a message in the
 * caller's error string.
 */
#include "platform/windows/http/WindowsEndpointProbe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

#include "platform/windows/system/WideText.h"

namespace svcw::windows {
namespace {

// Winsock for this thread's calls, for as long as the object lives.
class WinsockSession {
  public:
    WinsockSession() {
        WSADATA data{};
        error_ = ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() {
        // Runs for a successful start alone, since Winsock counts starts against cleanups.
        if (error_ == 0) ::WSACleanup();
    }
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

std::string addressText(const sockaddr* address) {
    wchar_t text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    // An address that cannot be formatted becomes "?" and stays in the result.
    if (::InetNtopW(address->sa_family, raw, text, INET6_ADDRSTRLEN) == nullptr) return "?";
    return toUtf8(text);
}

}  // namespace

std::vector<std::string> WindowsEndpointProbe::resolveHost(const std::string& host,
                                                           const std::string& port,
                                                           std::string& error) {
    std::vector<std::string> addresses;
    // Must precede GetAddrInfoW, which fails without a started Winsock, and outlive owner, which
    // frees the list first because it is declared later.
    const WinsockSession winsock;
    if (winsock.error() != 0) {
        error = "WSAStartup: " + systemMessage(static_cast<unsigned long>(winsock.error()));
        return addresses;
    }
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int rc = ::GetAddrInfoW(toWide(host).c_str(), toWide(port).c_str(), &hints, &found);
    // Takes the list before rc is checked, so each return path frees it; a null pointer is left
    // alone.
    AddrInfoPtr owner(found);
    if (rc != 0) {
        // error is written on failure and left untouched on success, so a caller reusing the
        // string has to clear it.
        error = systemMessage(static_cast<unsigned long>(rc));
        return addresses;
    }
    for (const ADDRINFOW* a = found; a != nullptr; a = a->ai_next) {
        std::string text = addressText(a->ai_addr);
        // The search keeps the first occurrence, so the system's order is preserved.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(std::move(text));
    }
    return addresses;
}

std::string WindowsEndpointProbe::osErrorText(long code) const {
    return systemMessage(static_cast<unsigned long>(code));
}

}  // namespace svcw::windows
