#pragma once

// The process's command line as the program sees it on Linux: the arguments after its name, in
// UTF-8 (the wide command line split by CommandLineToArgvW).

#include <string>
#include <vector>

namespace svcw::windows {

std::vector<std::string> commandLineArguments();

}  // namespace svcw::windows
