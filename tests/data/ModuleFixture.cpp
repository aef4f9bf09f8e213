/*
 * Builds a data module over a log file in a temporary folder and reads that log back as bare
 * messages. The constructor and the string overload both end in the settings overload of make,
 * which replaces log and module together, so a reference to an earlier module dangles.
 */
#include "ModuleFixture.h"

#include <filesystem>

#include "TestDatabases.h"

namespace svcw::test {

ModuleFixture::ModuleFixture(const MonotonicClock& clock)
    : clock_(clock), logFile_(dir_.file("LogSrvWSTavro.txt")) {
    make(DataModuleSettings().recall.endWeb, "");
}

TdmSvTavro& ModuleFixture::make(const std::string& endWeb, const std::string& driversFile,
                                DatabaseWaits waits) {
    DataModuleSettings settings;
    settings.recall.endWeb = endWeb;
    settings.waits = waits;
    settings.driversFile = driversFile;
    return make(std::move(settings), true);
}

TdmSvTavro& ModuleFixture::make(DataModuleSettings settings, bool LogAtivo) {
    // The old module writes to *log_, so it must go before the log is replaced.
    dm_.reset();
    log_ = std::make_unique<ActivityLog>(systemLog(), logFile_, LogAtivo);
    dm_ = std::make_unique<TdmSvTavro>(testDriver(), *log_, http(), clock_, std::move(settings),
                                       [this] {
                                           // Read at each call, so a test can set or clear the
                                           // hook after make; calling an empty one would throw.
                                           if (onCycleProgress) onCycleProgress();
                                       });
    return *dm_;
}

const MonotonicClock& ModuleFixture::steadyClock() {
    static const SteadyMonotonicClock clock;
    return clock;
}

curl::CurlHttp& ModuleFixture::http() {
    static curl::CurlHttp adapter;
    return adapter;
}

ModuleFixture::~ModuleFixture() {
    dm_.reset();
}

std::vector<std::string> ModuleFixture::logMessages() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(logFile_)) return out;
    const std::string text = readFile(logFile_);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        const std::size_t sep = line.find(": ");
        // Only the first separator cuts: "a: b: c" gives "b: c".
        out.push_back(sep == std::string::npos ? line : line.substr(sep + 2));
        // After an unterminated last line this passes size() and ends the loop.
        pos = end + 2;
    }
    return out;
}

void ModuleFixture::clearLog() const {
    std::filesystem::remove(logFile_);
}

}  // namespace svcw::test
