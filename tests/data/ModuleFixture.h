#pragma once

// A data module with a log file in a temporary folder, and the web
// service's client set up as the process start does it.

#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/udmSvTavro.h"
#include "platform/curl/CurlHttp.h"

namespace svcw::test {

class ModuleFixture {
  public:
    // The module's retry waits are measured on clock (the steady clock when none is given).
    explicit ModuleFixture(const MonotonicClock& clock = steadyClock());
    ~ModuleFixture();
    ModuleFixture(const ModuleFixture&) = delete;
    ModuleFixture& operator=(const ModuleFixture&) = delete;

    TdmSvTavro& dm() { return *dm_; }
    // The messages of the log lines written so far (time stamps removed), oldest first.
    std::vector<std::string> LogMessages() const;
    void ClearLog() const;
    const TempDir& dir() const { return dir_; }
    // The HTTP adapter of every fixture's data module, one for the test program as the process
    // entry has one: a connection one fixture left idle serves the next.
    static curl::CurlHttp& http();
    static const MonotonicClock& steadyClock();

  private:
    TempDir dir_;
    std::unique_ptr<TdmSvTavro> dm_;
};

}  // namespace svcw::test
