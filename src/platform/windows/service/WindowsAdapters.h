#pragma once

// The Windows adapters of the program entry: the service control manager for install,
// uninstall and service mode, the console's control events for the foreground run, the event
// log (standard error in the foreground), the registry's settings key, and the endpoint probe
// over Schannel.

#include <memory>
#include <string>

#include "data/DatabasePort.h"
#include "platform/curl/CurlHttp.h"
#include "platform/windows/system/WindowsFolderWriter.h"
#include "platform/windows/system/WindowsPlatform.h"
#include "service/CommandLine.h"
#include "service/ProgramEntry.h"
#include "service/Usage.h"

namespace svcw::windows {

// The help's facts of SvcWSTavro.exe.
UsageFacts windowsUsageFacts();

class WindowsAdapters final : public ProgramAdapters {
  public:
    // Makes the platform's ports for mode, the activity log's clock, locale and files (a log
    // file refused as unsafe is reported to the event log where the service runs), and the
    // database driver and the HTTP adapter it owns.
    explicit WindowsAdapters(RunMode mode);

    std::string executableName() override;
    const RegistryPorts& registry() override { return registry_; }
    EventLog& events() override { return *events_; }
    HttpConnector& http() override { return http_; }
    DatabaseDriver& database() override { return *database_; }
    LogPorts logPorts() override { return {platform_.clock, platform_.locale, platform_.logFiles}; }
    FolderWriter& folderWriter() override { return folders_; }

    // The settings key is restricted to SYSTEM and Administrators before the dialog saves the
    // password into it; the log folders are made after.
    int install(bool silent, TRegStorage& MRegDesc, TRegStorage& MRegistro,
                const std::function<void(ConfigStorage& serviceKey)>& showSettings) override;
    int uninstall(bool silent, TRegStorage& MRegDesc) override;
    ConfigViewFactory configViews() override;

    std::string settingsSource(const TRegStorage& MRegistro) override;
    std::unique_ptr<EndpointProbe> endpointProbe() override;
    std::function<std::optional<std::string>(const std::string& folder)> logFolderWriters()
        override;

    std::unique_ptr<RequestSource> consoleRequests() override;
    // Always a link: started by anything but the service control manager, its dispatcher fails
    // (1063), which is recorded under the executable's name when the service run ends.
    std::unique_ptr<ServiceManagerLink> serviceManagerLink() override;

  private:
    curl::CurlHttp http_;  // first: libcurl is set up before any thread starts
    std::unique_ptr<EventLog> events_;
    WindowsPlatform platform_;
    RegistryPorts registry_;
    std::unique_ptr<DatabaseDriver> database_;
    WindowsFolderWriter folders_;
};

}  // namespace svcw::windows
