/*
 * Turns the argument list into flags, from which mode() then picks one run mode by precedence.
 */
#include "service/CommandLine.h"

#include "util/Text.h"

namespace svcw {

bool isSwitch(const std::string& arg, const std::string& word) {
    // The length test comes first, so arg[0] is read only when arg has at least one character.
    if (arg.size() != word.size() + 1 || (arg[0] != '/' && arg[0] != '-')) return false;
    // Letter case is folded for ASCII only, whatever the process locale says.
    return equalsIgnoreCase(std::string_view(arg).substr(1), word);
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // Flags are only ever set, so order and repeats make no difference.
    for (const auto& arg : args) {
        if (isSwitch(arg, "INSTALL")) cl.install = true;
        if (isSwitch(arg, "UNINSTALL")) cl.uninstall = true;
        if (isSwitch(arg, "SILENT")) cl.silent = true;
        if (isSwitch(arg, "CONSOLE")) cl.console = true;
        if (isSwitch(arg, "CHECK")) cl.check = true;
        // "--help" needs its own comparison, since isSwitch takes off a single dash: the text has
        // 6 characters, where HELP allows 5.
        if (arg == "--help" || isSwitch(arg, "HELP") || isSwitch(arg, "H") || isSwitch(arg, "?")) {
            cl.help = true;
        }
        if (arg == "--version" || isSwitch(arg, "VERSION")) cl.version = true;
    }
    return cl;
}

RunMode CommandLine::mode() const {
    if (help) return RunMode::Help;
    if (version) return RunMode::Version;
    if (install) return RunMode::Install;
    if (uninstall) return RunMode::Uninstall;
    if (check) return RunMode::Check;
    if (console) return RunMode::Console;
    return RunMode::Service;
}

}  // namespace svcw
