/*
 * Builds the settings store and the secret protector over one folder, so the key lies beside the
 * registry file; the folder comes from the environment or a fixed default.
 */
#include <cstdlib>
#include <memory>

#include "config/RegFileKeys.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::posix {

std::filesystem::path configDir() {
    const char* dir = std::getenv("SVCWSTAVRO_CONFIG_DIR");
    if (dir && *dir) return dir;
    return "/etc/svcwstavro";
}

RegistryPorts makePosixRegistryPorts(const std::filesystem::path& folder) {
    return RegistryPorts{std::make_shared<RegFileKeys>(std::make_shared<PosixRegistryFile>(folder)),
                         std::make_shared<SodiumMachineKey>(folder)};
}

}  // namespace svcw::posix
