#pragma once

// The Linux adapters of the program entry: systemd for install, uninstall and service mode,
// signals for the foreground run's requests, syslog for the service machinery's errors, the
// registry file in the configuration folder, and the endpoint probe over libcurl.

#include <filesystem>
#include <memory>
#include <string>

#include "data/DatabasePort.h"
#include "platform/curl/CurlHttp.h"
#include "platform/posix/service/PosixService.h"
#include "platform/posix/system/PosixFolderWriter.h"
#include "platform/posix/system/PosixPlatform.h"
#include "service/ProgramEntry.h"

namespace svcw::posix {

// The running executable's file name, "SvcWSTavro" when it cannot be told.
std::string programName();

class PosixAdapters final : public ProgramAdapters {
  public:
    // Makes the platform's ports (the activity log's clock, locale and files, setting the
    // process locale from the environment first), the database driver and the HTTP adapter it
    // owns.
    PosixAdapters();

    std::string executableName() override;
    const RegistryPorts& registry() override { return registry_; }
    EventLog& events() override { return events_; }
    HttpConnector& http() override { return http_; }
    DatabaseDriver& database() override { return *database_; }
    LogPorts logPorts() override { return {platform_.clock, platform_.locale, platform_.logFiles}; }
    FolderWriter& folderWriter() override { return folders_; }

    int install(bool silent, TRegStorage& MRegDesc, TRegStorage& MRegistro,
                const std::function<void(ConfigStorage& serviceKey)>& showSettings) override;
    int uninstall(bool silent, TRegStorage& MRegDesc) override;
    ConfigViewFactory configViews() override;

    std::string settingsSource(const TRegStorage& MRegistro) override;
    std::unique_ptr<EndpointProbe> endpointProbe() override;

    std::unique_ptr<RequestSource> consoleRequests() override;
    // Not started by systemd: the error (1063) under the executable's name in syslog.
    std::unique_ptr<ServiceManagerLink> serviceManagerLink() override;

  private:
    PosixPlatform platform_;  // first: the process locale is set before anything else is made
    curl::CurlHttp http_;
    std::filesystem::path configDir_;
    RegistryPorts registry_;
    SyslogEventLog events_;
    PosixFolderWriter folders_;
    std::unique_ptr<DatabaseDriver> database_;
};

}  // namespace svcw::posix
