#pragma once

// The HTTP port of the recall proxy on libcurl, the same on every platform.

#include <memory>

#include "recall/HttpPort.h"

namespace svcw::curl {

// Initialises libcurl (once, before other threads start) and installs the libcurl connection
// factory for every proxy object.
void installCurlHttp();

// A connection on libcurl with the given settings (also for tests that bypass the factory).
std::unique_ptr<HttpConnection> openCurlConnection(const RecallTransportSettings& settings);

}  // namespace svcw::curl
