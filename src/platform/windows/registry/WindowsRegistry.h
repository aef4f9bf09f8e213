#pragma once

// The settings store's ports on Windows: the registry under HKEY_LOCAL_MACHINE in its 32-bit
// view, and the password protected with the data-protection API in machine scope.

#include "config/RegStorage.h"

namespace svcw::windows {

// Keys opened with KEY_WOW64_32KEY, so that a 64-bit build reads and writes what a 32-bit
// installation left under Software\WOW6432Node (the services branch is shared by both views).
class WindowsRegistryKeys final : public RegistryKeys {
  public:
    std::optional<RegValue> read(std::string_view key,
                                 std::string_view name) const noexcept override;
    bool keyExists(std::string_view key) const noexcept override;
    void write(std::string_view key, std::string_view name, const RegValue& value) override;
    void deleteKey(std::string_view key) override;
};

// CryptProtectData / CryptUnprotectData with the local-machine flag and no prompt, no optional
// entropy and no description: any account of this machine (the service's LocalSystem, the
// installing administrator) opens what another wrote.
class DpapiMachineProtector final : public SecretProtector {
  public:
    std::vector<std::uint8_t> protect(std::span<const std::uint8_t> plain) override;
    std::optional<std::vector<std::uint8_t>> unprotect(
        std::span<const std::uint8_t> blob) const noexcept override;
};

// The registry's 32-bit view and DPAPI, which the process entry hands to the storage objects.
RegistryPorts makeWindowsRegistryPorts();

}  // namespace svcw::windows
