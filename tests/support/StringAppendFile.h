#pragma once

// A log file kept in a string the test owns: every write is taken, and its size is the string's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/Platform.h"

namespace svcw::test {

class StringAppendFile final : public AppendFile {
  public:
    explicit StringAppendFile(std::string& to) : to_(to) {}
    bool write(const char* data, std::size_t size) override {
        to_.append(data, size);
        return true;
    }
    std::optional<std::uint64_t> sizeOnDisk() const override { return to_.size(); }

  private:
    std::string& to_;
};

}  // namespace svcw::test
