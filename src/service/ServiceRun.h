#pragma once

// What the process entry of every platform does the same way: run the service object with its
// host and timer, and the install hook that shows the configuration dialog.

#include <functional>
#include <string>
#include <thread>

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "data/udmSvTavro.h"
#include "service/ProcessBindings.h"
#include "service/ServicePorts.h"

namespace svcw {

// Runs the service: the service thread takes the start and the control requests from requests,
// this (main) thread runs the cycles until the service thread has ended. source names the
// program in the event log's records of an error that escaped a cycle. The data module of the
// run is made at each start over adapters, with the settings it read. After each cycle the
// service's health goes to status, events and, when a metrics folder is set, through files.
// Returns the exit status.
int runService(TRegStorage& MRegistro, DataModuleAdapters adapters, StatusReporter& status,
               EventLog& events, RequestSource& requests, FolderWriter& files,
               const std::string& source);
// The same, with the service thread brought to life by launcher (on Windows, when the service
// control manager calls the service-main entry).
int runService(TRegStorage& MRegistro, DataModuleAdapters adapters, StatusReporter& status,
               EventLog& events, RequestSource& requests, ServiceThreadLauncher& launcher,
               FolderWriter& files, const std::string& source);

// The install hook: the description into the service's key (on Windows, a storage that hands
// it to the service control manager), then the configuration dialog in the view makeView makes
// (or the stored values saved unchanged when no dialog can be shown).
void runAfterInstall(ConfigStorage& MRegDesc, TRegStorage& MRegistro, TdmSvTavro& dm,
                     const ConfigViewFactory& makeView);

// Where the process itself is the service: the service thread starts at once.
class ImmediateServiceThread final : public ServiceThreadLauncher {
  public:
    void start(std::function<void()> serviceThread, std::function<void()> ended) override;
    void join() override;

  private:
    std::thread thread_;
};

}  // namespace svcw
