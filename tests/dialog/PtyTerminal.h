#pragma once

// A pseudo-terminal for driving the terminal form as a person at a keyboard would.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace svcw::test {

// A pseudo-terminal pair; the form runs on the slave, the test types on the master.
class Pty {
  public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave_ < 0) throw std::runtime_error("pseudo-terminal slave did not open");
    }
    ~Pty() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int slave() const { return slave_; }

    // Reads until the screen shows text after everything already consumed; false on time-out.
    bool waitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::size_t at = screen.find(text, consumed_);
            if (at != std::string::npos) {
                consumed_ = at + text.size();
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 200) > 0) {
                char buf[512];
                const ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    // Takes in whatever the terminal has shown so far without waiting.
    void drain() {
        pollfd p{master_, POLLIN, 0};
        char buf[512];
        while (poll(&p, 1, 0) > 0) {
            const ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0) return;
            screen.append(buf, static_cast<std::size_t>(n));
        }
    }
    void type(const std::string& keys) {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            throw std::runtime_error("typing on the pseudo-terminal failed");
    }
    // Waits for the prompt, then answers it.
    void answer(const std::string& prompt, const std::string& keys) {
        ASSERT_TRUE(waitFor(prompt)) << "no prompt " << prompt << " in:\n" << screen;
        type(keys);
    }

    std::string screen;  // everything the terminal showed

  private:
    int master_ = -1;
    int slave_ = -1;
    std::size_t consumed_ = 0;
};

}  // namespace svcw::test
