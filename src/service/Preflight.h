#pragma once

// SvcWSTavro /CHECK: a preflight for administrators. Reads the settings as the service start
// does, opens the database through the data module's own connect, checks the two tables and
// every column the recall cycle uses, counts the pending requests, and looks at the web
// service's endpoint (name, connection, TLS handshake and certificate). Prints one line per
// check; sends no recall query and writes nothing (no log line, no setting, no row; the check of
// a metrics folder makes a temporary file there and removes it at once).

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "service/EndpointProbe.h"
#include "service/ProcessBindings.h"
#include "service/ServicePorts.h"

namespace svcw {

struct RegistryPorts;

struct PreflightContext {
    SettingsReader& settings;
    // What the check's data module is made over, with the settings it read: its connection is
    // opened and closed again; its log is never written.
    DataModuleAdapters adapters;
    EndpointProbe& probe;
    std::string settingsSource;  // where the settings come from, shown in the header
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    // Who other than the administrators may write the log folder (a warning), where the
    // platform can tell; nullopt: no one.
    std::function<std::optional<std::string>(const std::string& folder)> logFolderWriters = {};
    // The settings store's ports, for the check that the stored password opens; none when the
    // settings come from elsewhere.
    const RegistryPorts* registry = nullptr;
    // Tells whether the service can write the metrics folder; none: not checked.
    FolderWriter* folders = nullptr;
};

// Runs every check, printing to out; returns the exit status: 0 when every check passed,
// 1 otherwise.
int runPreflight(PreflightContext& context, std::ostream& out);

}  // namespace svcw
