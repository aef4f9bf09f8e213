#pragma once

// The registry file and the machine key on Linux: registry.reg and machine.key in the
// configuration folder ($SVCWSTAVRO_CONFIG_DIR, default /etc/svcwstavro).

#include <filesystem>

#include "config/RegStorage.h"

namespace svcw::posix {

// $SVCWSTAVRO_CONFIG_DIR when set and not empty, otherwise /etc/svcwstavro.
std::filesystem::path configDir();

// registry.reg in folder: flock on the folder for writers, temp file + fsync + rename + fsync of
// the folder for every replace. The folder is created (0755) by the first write when missing.
class PosixRegistryFile final : public RegistryFile {
  public:
    explicit PosixRegistryFile(std::filesystem::path folder);
    std::optional<std::string> load() const noexcept override;
    void update(const Edit& edit) override;
    std::filesystem::path file() const { return folder_ / "registry.reg"; }

  private:
    std::filesystem::path folder_;
};

// libsodium secretbox with the 32-byte key in folder/machine.key, created (mode 0600) at the
// first protect. The key is only created in a folder that no one but root (or the process's own
// user) can write. Blob: version byte, nonce, box.
class SodiumMachineKey final : public SecretProtector {
  public:
    explicit SodiumMachineKey(std::filesystem::path folder);
    std::vector<std::uint8_t> protect(std::span<const std::uint8_t> plain) override;
    std::optional<std::vector<std::uint8_t>> unprotect(
        std::span<const std::uint8_t> blob) const noexcept override;

  private:
    std::filesystem::path folder_;
};

// The settings store in folder (the process entry's: configDir()) and its machine key.
RegistryPorts makePosixRegistryPorts(const std::filesystem::path& folder);

}  // namespace svcw::posix
