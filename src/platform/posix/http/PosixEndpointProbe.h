#pragma once

// The preflight check's endpoint probe on Linux: the shared libcurl probe with the host name
// through getaddrinfo and errno's texts.

#include "platform/curl/CurlEndpointProbe.h"

namespace svcw::posix {

class PosixEndpointProbe final : public curl::CurlEndpointProbe {
  protected:
    std::vector<std::string> resolveHost(const std::string& host, const std::string& port,
                                         std::string& error) override;
    std::string osErrorText(long code) const override;
};

}  // namespace svcw::posix
