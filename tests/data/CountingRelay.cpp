/*
 * Copies bytes between each accepted TCP client and a connection of its own to the target, on one
 * background thread. Both constructors store the target address before calling listen(), which
 * binds the port and starts run(). There poll() waits on every socket, and pass() forwards one
 * chunk from a ready side and updates the count. The links belong to that thread until the
 * destructor has joined it, so they need no lock; the count is atomic because callers read and
 * reset it meanwhile.
 */
#include "CountingRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace svcw::test {
namespace {

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    return addr;
}

// send() may accept only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// makes a closed peer a failed call instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Keeps Nagle's algorithm from holding back small writes, which would add delay of the relay's
// own.
void noDelay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

CountingRelay::CountingRelay(int targetPort) {
    const sockaddr_in target = loopback(targetPort);
    std::memcpy(&target_, &target, sizeof target);
    targetSize_ = sizeof target;
    listen();
}

CountingRelay::CountingRelay(const std::string& targetSocket) {
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    // Equality is refused too, since the terminating null needs the last byte.
    if (targetSocket.size() >= sizeof target.sun_path)
        throw std::runtime_error("counting relay: socket path too long: " + targetSocket);
    std::memcpy(target.sun_path, targetSocket.c_str(), targetSocket.size() + 1);
    std::memcpy(&target_, &target, sizeof target);
    targetSize_ = sizeof target;
    listen();
}

void CountingRelay::listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel pick a free port; getsockname() then reads it back into addr.
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("counting relay: cannot listen");
    port_ = ntohs(addr.sin_port);
    // Started last, because run() uses the listener and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

CountingRelay::~CountingRelay() {
    // The byte ends the endless poll(); descriptors are closed only after the join, when run() no
    // longer uses them.
    const char stop = 0;
    (void)::write(wake_[1], &stop, 1);
    thread_.join();
    for (const Link& l : links_) {
        ::close(l.client);
        ::close(l.server);
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

bool CountingRelay::pass(Link& link, bool fromClient) {
    char buf[65536];
    const ssize_t n = ::recv(fromClient ? link.client : link.server, buf, sizeof buf, 0);
    if (n <= 0) return false;
    // Chunks sent client, client, server, client count 2: the second finds clientsTurn already
    // set.
    if (fromClient && !link.clientsTurn) ++roundTrips_;
    link.clientsTurn = fromClient;
    return sendAll(fromClient ? link.server : link.client, buf, static_cast<std::size_t>(n));
}

void CountingRelay::run() {
    for (;;) {
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Link& l : links_) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[0].revents != 0) return;
        // Link i has its client at fds[2 + 2i] and its server right after, so links_ must keep its
        // order and size until this loop ends.
        for (std::size_t i = 0; i < links_.size(); ++i) {
            Link& l = links_[i];
            bool open = true;
            if (fds[2 + 2 * i].revents != 0) open = pass(l, true);
            if (open && fds[3 + 2 * i].revents != 0) open = pass(l, false);
            if (!open) {
                ::close(l.client);
                ::close(l.server);
                l.client = l.server = -1;
            }
        }
        std::erase_if(links_, [](const Link& l) { return l.client < 0; });
        if (fds[1].revents != 0) {
            Link l;
            l.client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (l.client < 0) continue;
            l.server = ::socket(target_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (l.server < 0 || ::connect(l.server, reinterpret_cast<const sockaddr*>(&target_),
                                          targetSize_) != 0) {
                ::close(l.client);
                if (l.server >= 0) ::close(l.server);
                continue;
            }
            noDelay(l.client);
            if (target_.ss_family == AF_INET) noDelay(l.server);
            links_.push_back(l);
        }
    }
}

}  // namespace svcw::test
