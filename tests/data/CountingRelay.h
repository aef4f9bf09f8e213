#pragma once

// A TCP relay on 127.0.0.1 that counts the round trips of the conversations it carries: a turn
// begins each time the client sends after the server has answered (or opens the conversation).
// Put between a client library and its server, it counts what each of the client's calls costs
// on a network, whatever the protocol, without adding any delay.

#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace svcw::test {

class CountingRelay {
  public:
    // Relays every connection it accepts to 127.0.0.1:targetPort.
    explicit CountingRelay(int targetPort);
    // Relays every connection it accepts to the Unix socket at that path (a server that takes
    // no TCP connection).
    explicit CountingRelay(const std::string& targetSocket);
    ~CountingRelay();
    CountingRelay(const CountingRelay&) = delete;
    CountingRelay& operator=(const CountingRelay&) = delete;

    int port() const { return port_; }
    // Round trips so far, over every connection.
    long roundTrips() const { return roundTrips_.load(); }
    void reset() { roundTrips_ = 0; }

  private:
    struct Link {
        int client = -1;
        int server = -1;
        bool clientsTurn = false;  // the client has sent and the server has not answered yet
    };
    void listen();
    void run();
    // Moves what one side has to the other; false when that side has closed.
    bool pass(Link& link, bool fromClient);

    sockaddr_storage target_{};
    socklen_t targetSize_ = 0;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<long> roundTrips_{0};
    std::vector<Link> links_;
    std::thread thread_;
};

}  // namespace svcw::test
