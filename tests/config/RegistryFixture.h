#pragma once

// A configuration folder of its own for each test, with the real registry file and machine key.

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "config/RegStorage.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::test {

class RegistryFixture {
  public:
    RegistryFixture()
        : folder(tmp.path() / "cfg"),
          ports(posix::makePosixRegistryPorts(folder)),
          MRegistro(std::string(kSettingsKey), ports, std::string(kSenhaValueName)),
          MRegDesc(std::string(kServiceKey), RegistryPorts{ports.keys, nullptr}) {}

    std::filesystem::path registryFile() const { return folder / "registry.reg"; }
    std::filesystem::path keyFile() const { return folder / "machine.key"; }
    void writeRegistry(const std::string& text) {
        std::filesystem::create_directories(folder);
        writeFile(registryFile(), text);
    }
    // A registry file holding the settings key with the given value lines.
    void writeSettings(const std::string& valueLines) {
        writeRegistry(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\ZRM\\WSTavro]\r\n" +
            valueLines + "\r\n");
    }

    TempDir tmp;
    std::filesystem::path folder;
    RegistryPorts ports;
    TRegStorage MRegistro;
    TRegStorage MRegDesc;
};

}  // namespace svcw::test
