/*
 * Builds the texts of the help and of the version as plain strings; nothing here prints or reads a
 * setting. The platform's differences travel in a UsageFacts value: linuxUsageFacts fills one, and
 * the first usageText lays it out line by line. The overload that takes a folder joins the two
 * steps.
 */
#include "service/Usage.h"

namespace svcw {

namespace {

// "  /SWITCH           text": the switches' texts start in one column.
std::string option(const std::string& name, const std::string& text) {
    constexpr std::size_t kColumn = 20;
    std::string line = "  " + name;
    // The name and its two leading spaces count toward the column: /INSTALL has 8 characters, so
    // 10 spaces follow and the text starts after 20. The test also keeps the unsigned subtraction
    // from wrapping; a name of 18 characters or more gets a single space and its text starts
    // further right.
    line += name.size() + 2 < kColumn ? std::string(kColumn - 2 - name.size(), ' ') : " ";
    return line + text + "\n";
}

}  // namespace

std::string usageText(const UsageFacts& f) {
    // One line per switch, so that a new switch is one more line; only the switches this build
    // has.
    std::string text = "Usage: " + f.program + " [/INSTALL [/SILENT] | /UNINSTALL [/SILENT]" +
                       (f.hasCheck ? " | /CHECK" : "") + " | /CONSOLE]\n" +
                       "Keeps a dealer-management database up to date with recall campaigns.\n"
                       "\n";
    text += option("/INSTALL", f.installText);
    text += option("/UNINSTALL", f.uninstallText);
    text += option("/SILENT", "with /INSTALL or /UNINSTALL: no message when it works");
    if (f.hasCheck) {
        text += option("/CHECK", "check settings, database and web service; change nothing");
    }
    text += option("/CONSOLE", f.consoleText);
    text += option("--help, -h, /?", "show this help");
    text += option("--version", "show the version");
    text += option("(no switch)", f.serviceText);
    text += "Switches start with / or - in any letter case; other words are ignored.\n\n";
    text += "Settings: " + f.settings + "\n";
    text += "Activity log: LogSrvWSTavro.txt in the DirLog setting's folder (default " +
            f.logDefault + ")\n";
    if (!f.events.empty()) text += "Service errors: " + f.events + "\n";
    text += f.readNext + "\n";
    return text;
}

UsageFacts linuxUsageFacts(const std::string& configDir) {
    // events stays empty here, so the Linux help has no "Service errors" line.
    UsageFacts f;
    f.program = "SvcWSTavro";
    f.installText = "register the systemd unit SrvTavro, show the configuration dialog";
    f.uninstallText = "remove the unit and the registration; the settings stay";
    f.consoleText = "run the service in the foreground, without systemd, until Ctrl-C";
    f.serviceText = "service mode, for systemd only";
    f.hasCheck = true;
    f.settings = configDir + "/registry.reg (folder from SVCWSTAVRO_CONFIG_DIR)";
    f.logDefault = "/var/log/svcwstavro/";
    f.readNext = "See SvcWSTavro(8).";
    return f;
}

std::string usageText(const std::string& configDir) {
    return usageText(linuxUsageFacts(configDir));
}

std::string versionText() {
    // Adjacent literals are joined when compiling, so SVCW_VERSION must be a string literal.
    return "SvcWSTavro " SVCW_VERSION "\n";
}

}  // namespace svcw
