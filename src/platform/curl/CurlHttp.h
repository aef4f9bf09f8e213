#pragma once

// The HTTP port of the recall proxy on libcurl, the same on every platform.

#include <memory>

#include "CurlHandlePool.h"
#include "CurlMultiShelf.h"
#include "recall/HttpPort.h"

namespace svcw::curl {

// libcurl's process-wide set-up, held for as long as the object lives. Made before other
// threads start: libcurl's global set-up is not safe to run beside other threads everywhere.
class CurlGlobalInit {
  public:
    CurlGlobalInit();  // throws std::runtime_error when libcurl cannot be set up
    ~CurlGlobalInit();
    CurlGlobalInit(const CurlGlobalInit&) = delete;
    CurlGlobalInit& operator=(const CurlGlobalInit&) = delete;
};

// The libcurl HTTP adapter: owns libcurl's set-up and the kept-alive handles its connections
// share. The process entry makes one and keeps it alive longer than every proxy object.
class CurlHttp final : public HttpConnector {
  public:
    CurlHttp() = default;
    ~CurlHttp() override = default;
    CurlHttp(const CurlHttp&) = delete;
    CurlHttp& operator=(const CurlHttp&) = delete;

    std::unique_ptr<HttpConnection> open(const RecallTransportSettings& settings) override;
    void closeIdle() noexcept override;
    // Runs its exchanges on one libcurl multi handle, at most maxConnections connections to a
    // host; the handles of its exchanges come from the same pool as the single exchanges'.
    std::unique_ptr<HttpExchangeSet> openSet(const RecallTransportSettings& settings,
                                             std::size_t maxConnections) override;

  private:
    CurlGlobalInit global_;  // declared first: the handles below go before libcurl's clean-up
    CurlHandlePool pool_;
    CurlMultiShelf multis_;  // after pool_: kept connections close while its shares still live
};

}  // namespace svcw::curl
