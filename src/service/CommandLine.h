#pragma once

// The command line: switches are arguments that start with "/" or "-" followed by the switch
// word in any letter case; they may stand anywhere and every other argument is ignored.
// Besides the service's own switches, the usual ways of asking for help (--help, -h, /?) and
// for the version (--version) are understood.

#include <string>
#include <vector>

namespace svcw {

enum class RunMode { Service, Install, Uninstall, Check, Console, Help, Version };

struct CommandLine {
    bool install = false;
    bool uninstall = false;
    bool silent = false;
    bool console = false;
    bool check = false;
    bool help = false;
    bool version = false;

    // Help wins over everything, then the version, so that asking never changes anything.
    // INSTALL wins over UNINSTALL, either over CHECK, and CONSOLE applies only when none of
    // them is given.
    RunMode mode() const;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);

// True when arg is "/" or "-" followed by word, compared without regard to ASCII case.
bool isSwitch(const std::string& arg, const std::string& word);

}  // namespace svcw
