#pragma once

// A data module with a log file in a temporary folder, and the web
// service's client set up as the process start does it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "data/udmSvTavro.h"
#include "platform/curl/CurlHttp.h"

namespace svcw::test {

class ModuleFixture {
  public:
    // A data module with the default settings, writing the fixture's log; its retry waits are
    // measured on clock (the steady clock when none is given).
    explicit ModuleFixture(const MonotonicClock& clock = steadyClock());
    ~ModuleFixture();
    ModuleFixture(const ModuleFixture&) = delete;
    ModuleFixture& operator=(const ModuleFixture&) = delete;

    TdmSvTavro& dm() { return *dm_; }
    // Makes the data module again, as a service start does, with the recall endpoint endWeb,
    // the connection's drivers.conf and waits; it writes the fixture's log.
    TdmSvTavro& make(const std::string& endWeb, const std::string& driversFile,
                     DatabaseWaits waits = {});
    // The same with every setting given; the log file is the fixture's, written when
    // LogAtivo.
    TdmSvTavro& make(DataModuleSettings settings, bool LogAtivo);
    // Called by the data module's cycles before each request is looked for.
    std::function<void()> onCycleProgress;
    // The messages of the log lines written so far (time stamps removed), oldest first.
    std::vector<std::string> logMessages() const;
    void clearLog() const;
    const TempDir& dir() const { return dir_; }
    // The log file of every module the fixture makes.
    const std::string& logFile() const { return logFile_; }
    // The HTTP adapter of every fixture's data module, one for the test program as the process
    // entry has one: a connection one fixture left idle serves the next.
    static curl::CurlHttp& http();
    static const MonotonicClock& steadyClock();

  private:
    TempDir dir_;
    const MonotonicClock& clock_;
    std::string logFile_;
    std::unique_ptr<ActivityLog> log_;  // before dm_: the module writes it to its end
    std::unique_ptr<TdmSvTavro> dm_;
};

}  // namespace svcw::test
