/*
 * Makes the registry and DPAPI ports and hands them to the storage code once per process.
 */
#include <memory>
#include <mutex>

#include "platform/windows/registry/WindowsRegistry.h"

namespace svcw::windows {

RegistryPorts makeWindowsRegistryPorts() {
    return RegistryPorts{std::make_shared<WindowsRegistryKeys>(),
                         std::make_shared<DpapiMachineProtector>()};
}

void installWindowsRegistry() {
    // If installing throws, the flag stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] { installRegistryPorts(makeWindowsRegistryPorts()); });
}

}  // namespace svcw::windows
