#pragma once

// File helpers of the registry adapter: one owner per descriptor, errors as
// "failing operation: object: OS message".

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/system/UniqueFd.h"

namespace svcw::posix {

// std::runtime_error("operation: object: strerror(err)").
[[noreturn]] void throwOsError(std::string_view operation, const std::filesystem::path& object,
                               int err);

// The file's bytes; nullopt when it does not exist or is not a regular file. Throws on other
// failures.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// mkdir -p with mode 0755 for every folder it creates.
void makeFolder(const std::filesystem::path& folder);
UniqueFd openFolder(const std::filesystem::path& folder);
// flock(LOCK_EX), waiting as long as another holder keeps it.
void lockExclusive(int fd, const std::filesystem::path& object);

// Writes bytes to a new temp file (prefix + random) in the folder, fsyncs it, renames it over
// name and fsyncs the folder. The temp file is removed on failure.
void replaceFile(int folderFd, const std::filesystem::path& folder, const std::string& name,
                 const std::string& tempPrefix, std::string_view bytes, mode_t mode);

// Writes all bytes or throws.
void writeAll(int fd, std::string_view bytes, const std::filesystem::path& object);

}  // namespace svcw::posix
