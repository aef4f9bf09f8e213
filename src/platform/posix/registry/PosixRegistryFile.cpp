#include <sys/stat.h>

#include <system_error>

#include "platform/posix/registry/PosixFiles.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::posix {
namespace {

constexpr const char* kFileName = "registry.reg";
constexpr const char* kTempPrefix = "registry.reg.tmp-";
constexpr mode_t kNewFileMode = 0644;

// Temp files are only ever written under the folder lock, so any found while holding it were
// left by a writer that died.
void removeStaleTemps(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().filename().string().starts_with(kTempPrefix))
            std::filesystem::remove(entry.path(), ec);
    }
}

}  // namespace

PosixRegistryFile::PosixRegistryFile(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::optional<std::string> PosixRegistryFile::load() const noexcept {
    try {
        return readWholeFile(file());
    } catch (...) {
        return std::nullopt;
    }
}

void PosixRegistryFile::update(const Edit& edit) {
    makeFolder(folder_);
    const UniqueFd dir = openFolder(folder_);
    lockExclusive(dir.get(), folder_);  // released when dir is closed

    // A file that exists but cannot be read stops the write: it must not be replaced by one
    // that holds only this write's key.
    const auto current = readWholeFile(file());
    const auto next = edit(current);
    if (!next) return;

    removeStaleTemps(folder_);
    mode_t mode = kNewFileMode;
    struct stat st {};
    if (::stat(file().c_str(), &st) == 0) mode = st.st_mode & 07777;
    replaceFile(dir.get(), folder_, kFileName, kTempPrefix, *next, mode);
}

}  // namespace svcw::posix
