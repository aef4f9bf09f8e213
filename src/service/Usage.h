#pragma once

// What --help and --version print. Neither reads the settings: the places named are where the
// service would look.

#include <string>

namespace svcw {

// configDir: the settings folder in effect (SVCWSTAVRO_CONFIG_DIR or its default).
std::string UsageText(const std::string& configDir);

// "SvcWSTavro <version>" and a line end.
std::string VersionText();

}  // namespace svcw
