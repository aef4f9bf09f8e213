#include "service/Usage.h"

namespace svcw {

std::string UsageText(const std::string& configDir) {
    // One line per switch, so that a new switch is one more line.
    return "Usage: SvcWSTavro [/INSTALL [/SILENT] | /UNINSTALL [/SILENT] | /CHECK | /CONSOLE]\n"
           "Keeps a dealer-management database up to date with recall campaigns.\n"
           "\n"
           "  /INSTALL          register the systemd unit SrvTavro, show the configuration dialog\n"
           "  /UNINSTALL        remove the unit and the registration; the settings stay\n"
           "  /SILENT           with /INSTALL or /UNINSTALL: no message when it works\n"
           "  /CHECK            check settings, database and web service; change nothing\n"
           "  /CONSOLE          run the service in the foreground, without systemd, until Ctrl-C\n"
           "  --help, -h, /?    show this help\n"
           "  --version         show the version\n"
           "  (no switch)       service mode, for systemd only\n"
           "Switches start with / or - in any letter case; other words are ignored.\n"
           "\n"
           "Settings: " +
           configDir +
           "/registry.reg (folder from SVCWSTAVRO_CONFIG_DIR)\n"
           "Activity log: LogSrvWSTavro.txt in the DirLog setting's folder "
           "(default /var/log/svcwstavro/)\n"
           "See SvcWSTavro(8).\n";
}

std::string VersionText() {
    return "SvcWSTavro " SVCW_VERSION "\n";
}

}  // namespace svcw
