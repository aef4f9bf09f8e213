#pragma once

// The program entry of every platform: the command line and the platform's adapters in, the
// exit status out. It makes the settings storages and runs the mode the command line asks for;
// each mode that needs a data module makes it with its settings (the service at its start,
// /CHECK from what it read, the install dialog's connection test with the defaults). What
// differs by platform is asked of the adapters.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "recall/HttpPort.h"
#include "service/CommandLine.h"
#include "service/EndpointProbe.h"
#include "service/ServicePorts.h"
#include "util/ActivityLog.h"

namespace svcw {

class DatabaseDriver;

// What the service manager hands a process it started: where the states are reported, where
// the control requests come from, and what brings the service thread to life.
class ServiceManagerLink {
  public:
    virtual ~ServiceManagerLink() = default;
    virtual StatusReporter& status() = 0;
    virtual RequestSource& requests() = 0;
    virtual ServiceThreadLauncher& launcher() = 0;
};

// The platform's side of every mode. Each platform's entry owns one, built before runProgram.
class ProgramAdapters {
  public:
    virtual ~ProgramAdapters() = default;

    // The running executable's file name: the source of the service machinery's error records.
    virtual std::string executableName() = 0;
    // The settings store's ports (the settings key and the service's own key).
    virtual const RegistryPorts& registry() = 0;
    // Where the service machinery's errors are recorded in this mode.
    virtual EventLog& events() = 0;
    // The HTTP adapter of the data module's recall queries.
    virtual HttpConnector& http() = 0;
    // The database driver the data module's connection opens its sessions through.
    virtual DatabaseDriver& database() = 0;
    // The platform's clock, locale and log files, which the adapters own: every activity log of
    // the process is made over them.
    virtual LogPorts logPorts() = 0;
    // Writes the metrics file into the metrics folder.
    virtual FolderWriter& folderWriter() = 0;

    // Registers the service with the platform's service manager, runs showSettings with the
    // service's key right after (undoing the registration when it throws), reports how it
    // went and returns the exit status. MRegistro: the settings key the dialog saved into.
    virtual int install(bool silent, TRegStorage& MRegDesc, TRegStorage& MRegistro,
                        const std::function<void(ConfigStorage& serviceKey)>& showSettings) = 0;
    // Removes the registration, reports how it went and returns the exit status.
    virtual int uninstall(bool silent, TRegStorage& MRegDesc) = 0;
    // The configuration dialog of the install hook.
    virtual ConfigViewFactory configViews() = 0;

    // The preflight's facts: where the settings come from (the header's text), the endpoint's
    // probe, and who other than the administrators may write the log folder (empty function:
    // the platform cannot tell).
    virtual std::string settingsSource(const TRegStorage& MRegistro) = 0;
    virtual std::unique_ptr<EndpointProbe> endpointProbe() = 0;
    virtual std::function<std::optional<std::string>(const std::string& folder)>
    logFolderWriters() {
        return {};
    }

    // The foreground run's control requests (Ctrl-C and the like).
    virtual std::unique_ptr<RequestSource> consoleRequests() = 0;
    // Service mode's link to the service manager; nullptr when the process was not started by
    // it, which the adapter has recorded where an administrator looks.
    virtual std::unique_ptr<ServiceManagerLink> serviceManagerLink() = 0;
};

// Runs the mode of cl (Install, Uninstall, Check, Console, Service) over the adapters and
// returns the exit status. Help and Version are answered by the platform's entry before anything
// is set up: here they return 0 and do nothing.
int runProgram(const CommandLine& cl, ProgramAdapters& adapters);

}  // namespace svcw
