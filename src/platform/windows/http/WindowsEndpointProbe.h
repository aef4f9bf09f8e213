#pragma once

// The preflight check's endpoint probe on Windows: the shared libcurl probe (with Schannel it
// verifies like the recall client: the Windows trust store, or with CAFile its roots and the
// file's certificates), with the host name through GetAddrInfoW and the system's texts for
// Winsock's errors.

#include "platform/curl/CurlEndpointProbe.h"

namespace svcw::windows {

class WindowsEndpointProbe final : public curl::CurlEndpointProbe {
  protected:
    std::vector<std::string> resolveHost(const std::string& host, const std::string& port,
                                         std::string& error) override;
    std::string osErrorText(long code) const override;
};

}  // namespace svcw::windows
