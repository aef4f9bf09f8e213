#pragma once

// The registry's keys kept in the registry file (Linux): every write is a locked
// read-modify-write of the whole file through the RegistryFile port.

#include <memory>

#include "config/RegStorage.h"

namespace svcw {

class RegFileKeys final : public RegistryKeys {
  public:
    explicit RegFileKeys(std::shared_ptr<RegistryFile> file);

    std::optional<RegValue> read(std::string_view key,
                                 std::string_view name) const noexcept override;
    bool keyExists(std::string_view key) const noexcept override;
    void write(std::string_view key, std::string_view name, const RegValue& value) override;
    void deleteKey(std::string_view key) override;

  private:
    std::optional<RegDocument> loadDocument() const noexcept;

    std::shared_ptr<RegistryFile> file_;
};

}  // namespace svcw
