/*
 * Pairs a new registry accessor with a new DPAPI protector, both under shared ownership.
 */
#include <memory>

#include "platform/windows/registry/WindowsRegistry.h"

namespace svcw::windows {

RegistryPorts makeWindowsRegistryPorts() {
    return RegistryPorts{std::make_shared<WindowsRegistryKeys>(),
                         std::make_shared<DpapiMachineProtector>()};
}

}  // namespace svcw::windows
