/*
 * Turns a parsed command line into one mode's work and its exit status. runProgram builds the two
 * settings storages over the adapters' registry ports and passes them by reference into the chosen
 * mode, so they outlive whatever that mode runs. Check, console and service mode bundle the
 * database, log outlets and HTTP adapter through dataModuleAdapters. Console and service mode both
 * end in runService and differ in where the status reporter and the requests come from.
 */
#include "service/ProgramEntry.h"

#include <iostream>

#include "data/udmSvTavro.h"
#include "service/ConsoleRun.h"
#include "service/Preflight.h"
#include "service/ProcessBindings.h"
#include "service/ServiceRun.h"

namespace svcw {

namespace {

// echo: the foreground run's, shown every line of the run's logs; none elsewhere.
DataModuleAdapters dataModuleAdapters(ProgramAdapters& adapters, LogSink* echo = nullptr) {
    return {adapters.database(), LogOutlets{adapters.logPorts(), kStartFailureFolder, echo},
            adapters.http()};
}

int runCheck(ProgramAdapters& adapters, TRegStorage& MRegistro) {
    RegistrySettings settings(MRegistro);
    const std::unique_ptr<EndpointProbe> probe = adapters.endpointProbe();
    PreflightContext context{settings, dataModuleAdapters(adapters), *probe,
                             adapters.settingsSource(MRegistro)};
    context.registry = &adapters.registry();
    context.logFolderWriters = adapters.logFolderWriters();
    context.folders = &adapters.folderWriter();
    const int status = runPreflight(context, std::cout);
    std::cout.flush();
    return status;
}

int runConsole(ProgramAdapters& adapters, TRegStorage& MRegistro) {
    StandardOutputLogEcho echo;
    ConsoleStatusReporter status;
    const std::unique_ptr<RequestSource> requests = adapters.consoleRequests();
    return runService(MRegistro, dataModuleAdapters(adapters, &echo), status, adapters.events(),
                      *requests, adapters.folderWriter(), adapters.executableName());
}

int runUnderServiceManager(ProgramAdapters& adapters, TRegStorage& MRegistro) {
    // Held in a local until runService returns, because the status, requests and launcher passed
    // on are references obtained from it.
    const std::unique_ptr<ServiceManagerLink> link = adapters.serviceManagerLink();
    if (link == nullptr) return 0;  // touch nothing else
    return runService(MRegistro, dataModuleAdapters(adapters), link->status(), adapters.events(),
                      link->requests(), link->launcher(), adapters.folderWriter(),
                      adapters.executableName());
}

}  // namespace

int runProgram(const CommandLine& cl, ProgramAdapters& adapters) {
    const RunMode mode = cl.mode();
    // Returns before the registry ports are asked for, so these two modes never reach the settings
    // store.
    if (mode == RunMode::Help || mode == RunMode::Version) return 0;

    const RegistryPorts& registry = adapters.registry();
    TRegStorage MRegistro = makeMRegistro(registry);
    TRegStorage MRegDesc = makeMRegDesc(registry);

    switch (mode) {
        case RunMode::Install:
            // The hook captures by reference, so it is valid only while this install call is in
            // progress.
            return adapters.install(cl.silent, MRegDesc, MRegistro, [&](ConfigStorage& serviceKey) {
                // The dialog's connection test, on a data module with the default settings.
                SteadyMonotonicClock clock;
                ActivityLog log(LogOutlets{adapters.logPorts()}, "", false);
                // Declared last so that it is destroyed first, while the log and the clock it was
                // given still exist.
                TdmSvTavro dm(adapters.database(), log, adapters.http(), clock);
                runAfterInstall(serviceKey, MRegistro, dm, adapters.configViews());
            });
        case RunMode::Uninstall:
            return adapters.uninstall(cl.silent, MRegDesc);
        case RunMode::Check:
            return runCheck(adapters, MRegistro);
        case RunMode::Console:
            return runConsole(adapters, MRegistro);
        case RunMode::Service:
            return runUnderServiceManager(adapters, MRegistro);
        // Both have returned already, before the storages were made.
        case RunMode::Help:
        case RunMode::Version:
            break;
    }
    return 0;
}

}  // namespace svcw
