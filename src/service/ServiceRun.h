#pragma once

// What the process entry of every platform does the same way: run the service object with its
// host and timer, and the install hook that shows the configuration dialog.

#include <string>

#include "config/RegStorage.h"
#include "config/UConfig.h"
#include "data/udmSvTavro.h"
#include "service/ServicePorts.h"

namespace svcw {

// Runs the service: the service thread takes the start and the control requests from requests,
// this (main) thread runs the cycles until the service thread has ended. source names the
// program in the event log's records. Returns the exit status.
int RunService(TRegStorage& MRegistro, TdmSvTavro& dm, StatusReporter& status, EventLog& events,
               RequestSource& requests, const std::string& source);
// The same, with the service thread brought to life by launcher (on Windows, when the service
// control manager calls the service-main entry).
int RunService(TRegStorage& MRegistro, TdmSvTavro& dm, StatusReporter& status, EventLog& events,
               RequestSource& requests, ServiceThreadLauncher& launcher, const std::string& source);

// The install hook: the description, then the configuration dialog in the view makeView makes
// (or the stored values saved unchanged when no dialog can be shown).
void RunAfterInstall(TRegStorage& MRegDesc, TRegStorage& MRegistro, TdmSvTavro& dm,
                     const ConfigViewFactory& makeView);
// The same with the service's key given as a storage (on Windows, one that hands the
// description to the service control manager).
void RunAfterInstall(ConfigStorage& MRegDesc, TRegStorage& MRegistro, TdmSvTavro& dm,
                     const ConfigViewFactory& makeView);

}  // namespace svcw
