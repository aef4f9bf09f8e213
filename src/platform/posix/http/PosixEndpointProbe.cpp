/*
 * Supplies the system-dependent steps of the endpoint probe: a host and port become a list of
 * distinct numeric addresses, and an errno value becomes its message. A failed lookup returns an
 * empty list with the reason in error; on success error is left untouched.
 */
#include "PosixEndpointProbe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <system_error>

namespace svcw::posix {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* a) const noexcept { freeaddrinfo(a); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address->sa_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    // The buffer has room for the longest IPv6 text, so IPv4 fits too.
    if (inet_ntop(address->sa_family, raw, text, sizeof text) == nullptr) return "?";
    return text;
}

}  // namespace

std::vector<std::string> PosixEndpointProbe::resolveHost(const std::string& host,
                                                         const std::string& port,
                                                         std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    // Owns the whole linked list, so both returns free it.
    AddrInfoPtr owner(found);
    std::vector<std::string> addresses;
    if (rc != 0) {
        error = gai_strerror(rc);
        return addresses;
    }
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        std::string text = addressText(a->ai_addr);
        // Drops repeats but keeps the resolver's order: A, B, A gives A, B.
        if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
            addresses.push_back(std::move(text));
    }
    return addresses;
}

std::string PosixEndpointProbe::osErrorText(long code) const {
    return std::system_category().message(static_cast<int>(code));
}

}  // namespace svcw::posix
