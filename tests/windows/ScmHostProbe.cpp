// A service for the SCM tests under Wine: the real service object, host and SCM adapters over a
// data module that only writes what happens to probe.log beside the executable.
//   ScmHostProbe.exe /INSTALL [/SILENT] | /UNINSTALL [/SILENT] | (no switch: service mode)
// With SVCW_PROBE_FAIL_HOOK set the install hook fails after writing the description. While the
// file refuse-stop exists beside the executable, closing the connection fails, so a stop is
// refused.

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/windows/service/ScmService.h"
#include "platform/windows/system/CommandLineArguments.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "service/CommandLine.h"
#include "service/USvcWSTavro.h"

namespace svcw::windows {
namespace {

std::filesystem::path besideExecutable(const char* name) {
    return std::filesystem::path(executablePath()).parent_path() / name;
}

void record(const std::string& line) {
    std::ofstream out(besideExecutable("probe.log"), std::ios::app | std::ios::binary);
    out << line << "\n";
}

class Defaults final : public SettingsReader {
  public:
    std::string ReadString(const std::string&, const std::string& d) override { return d; }
    bool ReadBoolean(const std::string&, bool d) override { return d; }
};

class RecordingDataModule final : public ServiceDataModule, public DataModuleMaker {
  public:
    ServiceDataModule& make(const ServiceSettings&) override { return *this; }
    void closeConnection() override {
        if (std::filesystem::exists(besideExecutable("refuse-stop")))
            throw std::runtime_error("close failed");
    }
    bool ConectaBanco(const std::string&, const std::string&, const std::string&,
                      const std::string&, const std::string&) override {
        return true;
    }
    void ConsultaRecall() override { record("cycle"); }
    void interruptCycle(bool) override {}
    void GravaMensagemLog(const std::string& m) override { record("log: " + m); }
};

class NoValues final : public ConfigStorage {
  public:
    std::string ReadString(const std::string&, const std::string& d) override { return d; }
    void WriteString(const std::string&, const std::string&) override {}
    bool ReadBoolean(const std::string&, bool d) override { return d; }
    void WriteBoolean(const std::string&, bool) override {}
};

int run() {
    const CommandLine cl = parseCommandLine(commandLineArguments());
    if (cl.mode() == RunMode::Install || cl.mode() == RunMode::Uninstall) {
        NoValues serviceKey;
        return runScmCommand(
            cl.mode() == RunMode::Install, cl.silent, serviceKey, [](ConfigStorage& key) {
                key.WriteString("Description", kServiceDescription);
                if (::GetEnvironmentVariableW(L"SVCW_PROBE_FAIL_HOOK", nullptr, 0) > 0)
                    throw std::runtime_error("the hook failed");
            });
    }
    WindowsEventLog events;
    Defaults settings;
    RecordingDataModule dm;
    SteadyMonotonicClock clock;
    TTimer timer(clock);
    WindowsPlatform platform;
    TSrvTavro service(settings, dm,
                      LogOutlets{{platform.clock, platform.locale, platform.logFiles},
                                 besideExecutable("").string()},
                      timer);
    ScmServiceProcess process(events, "ScmHostProbe.exe", std::chrono::milliseconds{});
    ServiceHost host(service, process.status(), events, process.requests());
    process.start([&] { host.runServiceThread(); }, [&] { timer.quit(); });
    timer.run(nullptr);
    process.join();
    return 0;
}

}  // namespace
}  // namespace svcw::windows

int main() {
    try {
        return svcw::windows::run();
    } catch (const std::exception& e) {
        svcw::windows::showApplicationError("Exception", e.what());
        return 1;
    }
}
