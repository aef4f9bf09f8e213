#pragma once

// An HTTP adapter for tests whose data module or proxy object never reaches the network: any
// attempt to open a connection fails the test's call with a plain error.

#include <memory>
#include <stdexcept>

#include "recall/HttpPort.h"

namespace svcw::test {

class UnusedHttpConnector final : public HttpConnector {
  public:
    std::unique_ptr<HttpConnection> open(const RecallTransportSettings&) override {
        throw std::logic_error("this test opens no HTTP connection");
    }
    void closeIdle() noexcept override {}
};

}  // namespace svcw::test
