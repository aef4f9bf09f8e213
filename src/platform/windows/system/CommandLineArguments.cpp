/*
 * Splits the process's wide command line by the shell library's quoting rules and converts each
 * piece after the program name to UTF-8; when the split fails the list is empty.
 */
#include "platform/windows/system/CommandLineArguments.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <memory>

#include "platform/windows/system/WideText.h"

namespace svcw::windows {

std::vector<std::string> commandLineArguments() {
    int count = 0;
    struct FreeArgv {
        void operator()(LPWSTR* argv) const { ::LocalFree(argv); }
    };
    std::unique_ptr<LPWSTR, FreeArgv> argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::string> args;
    for (int i = 1; argv && i < count; ++i) args.push_back(toUtf8(argv.get()[i]));
    return args;
}

}  // namespace svcw::windows
