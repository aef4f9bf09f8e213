#include "ModuleFixture.h"

#include <filesystem>

#include "TestDatabases.h"

namespace svcw::test {

ModuleFixture::ModuleFixture(const MonotonicClock& clock) {
    dm_ = std::make_unique<TdmSvTavro>(testDriver(), systemLog(), http(), clock);
    dm_->DirLog = dir_.file("LogSrvWSTavro.txt");
    dm_->LogAtivo = true;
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

std::vector<std::string> ModuleFixture::LogMessages() const {
    std::vector<std::string> out;
    if (!std::filesystem::exists(dm_->DirLog)) return out;
    const std::string text = readFile(dm_->DirLog);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        const std::size_t sep = line.find(": ");
        out.push_back(sep == std::string::npos ? line : line.substr(sep + 2));
        pos = end + 2;
    }
    return out;
}

void ModuleFixture::ClearLog() const {
    std::filesystem::remove(dm_->DirLog);
}

}  // namespace svcw::test
