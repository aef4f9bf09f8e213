#pragma once

// What --help and --version print. Neither reads the settings: the places named are where the
// service would look.

#include <string>

namespace svcw {

// The facts of the help that depend on the platform the program runs on, each a one-line text.
struct UsageFacts {
    std::string program;        // "SvcWSTavro", "SvcWSTavro.exe"
    std::string installText;    // what /INSTALL does
    std::string uninstallText;  // what /UNINSTALL does
    std::string consoleText;    // what /CONSOLE does
    std::string serviceText;    // what the program does without a switch
    bool hasCheck = false;      // whether this build has /CHECK
    std::string settings;       // where the settings are
    std::string logDefault;     // the DirLog default
    std::string events;         // where the service machinery's errors go (empty: not shown)
    std::string readNext;       // what to read next
};

std::string usageText(const UsageFacts& facts);

// The Linux facts. configDir: the settings folder in effect (SVCWSTAVRO_CONFIG_DIR or its
// default).
UsageFacts linuxUsageFacts(const std::string& configDir);
// The help of the Linux build.
std::string usageText(const std::string& configDir);

// "SvcWSTavro <version>" and a line end.
std::string versionText();

}  // namespace svcw
