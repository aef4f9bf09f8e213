#include "service/CommandLine.h"

namespace svcw {

namespace {

// Letter case is folded for ASCII only, whatever the process locale says.
unsigned char upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

bool IsSwitch(const std::string& arg, const std::string& word) {
    if (arg.size() != word.size() + 1 || (arg[0] != '/' && arg[0] != '-')) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        auto a = static_cast<unsigned char>(arg[i + 1]);
        auto w = static_cast<unsigned char>(word[i]);
        if (upper(a) != upper(w)) return false;
    }
    return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    for (const auto& arg : args) {
        if (IsSwitch(arg, "INSTALL")) cl.install = true;
        if (IsSwitch(arg, "UNINSTALL")) cl.uninstall = true;
        if (IsSwitch(arg, "SILENT")) cl.silent = true;
        if (IsSwitch(arg, "CONSOLE")) cl.console = true;
        if (IsSwitch(arg, "CHECK")) cl.check = true;
        if (arg == "--help" || IsSwitch(arg, "HELP") || IsSwitch(arg, "H") || IsSwitch(arg, "?")) {
            cl.help = true;
        }
        if (arg == "--version" || IsSwitch(arg, "VERSION")) cl.version = true;
    }
    return cl;
}

RunMode CommandLine::Mode() const {
    if (help) return RunMode::Help;
    if (version) return RunMode::Version;
    if (install) return RunMode::Install;
    if (uninstall) return RunMode::Uninstall;
    if (check) return RunMode::Check;
    if (console) return RunMode::Console;
    return RunMode::Service;
}

}  // namespace svcw
