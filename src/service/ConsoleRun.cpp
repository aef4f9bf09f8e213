/*
 * Writes the foreground run's log lines to standard output and its state changes to standard
 * error, flushing each time so that piped output appears at once.
 */
#include "service/ConsoleRun.h"

#include <cstdio>
#include <string>

#include "service/USvcWSTavro.h"

namespace svcw {

void StandardOutputLogEcho::written(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\r') text += c;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void ConsoleStatusReporter::report(ServiceState state, std::chrono::milliseconds) {
    std::fprintf(stderr, "%s: %s\n", kServiceName, serviceStateName(state));
    std::fflush(stderr);
}

}  // namespace svcw
