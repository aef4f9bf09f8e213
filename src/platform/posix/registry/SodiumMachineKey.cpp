#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "platform/posix/registry/PosixFiles.h"
#include "platform/posix/registry/PosixRegistry.h"

namespace svcw::posix {
namespace {

constexpr const char* kKeyFile = "machine.key";
constexpr const char* kKeyTempPrefix = "machine.key.tmp-";
// Blob layout: version, nonce, box (MAC + cipher text).
constexpr std::uint8_t kBlobVersion = 1;
constexpr std::size_t kHeaderSize = 1 + crypto_secretbox_NONCEBYTES;

// The key bytes, wiped when they go out of scope.
struct MachineKey {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    MachineKey() = default;
    MachineKey(const MachineKey&) = delete;
    MachineKey& operator=(const MachineKey&) = delete;
    ~MachineKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

void initSodium() {
    if (sodium_init() < 0) throw std::runtime_error("initialise libsodium: sodium_init failed");
}

// Reads the key; false when there is none. Throws when the file exists but is not a key.
bool readKey(const std::filesystem::path& path, MachineKey& key) {
    auto bytes = readWholeFile(path);
    if (!bytes) return false;
    const bool ok = bytes->size() == key.bytes.size();
    if (ok) std::copy(bytes->begin(), bytes->end(), key.bytes.begin());
    sodium_memzero(bytes->data(), bytes->size());
    if (!ok)
        throw std::runtime_error("read machine key: " + path.string() + ": not a " +
                                 std::to_string(key.bytes.size()) + "-byte key");
    return true;
}

// The key may only live in a folder that no one but root (or this process's own user) can
// write: anyone who could replace it could choose the key the password is protected with.
void checkFolderOwnership(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throwOsError("create machine key", folder, errno);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        throw std::runtime_error("create machine key: " + folder.string() +
                                 ": folder is owned by another user");
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw std::runtime_error("create machine key: " + folder.string() +
                                 ": folder is writable by group or others");
}

// Creates the key file (0600) unless another process got there first; either way key holds the
// key in force afterwards.
void createKey(const std::filesystem::path& folder, MachineKey& key) {
    makeFolder(folder);
    checkFolderOwnership(folder);
    const UniqueFd dir = openFolder(folder);
    randombytes_buf(key.bytes.data(), key.bytes.size());
    std::string temp = (folder / (std::string(kKeyTempPrefix) + "XXXXXX")).string();
    const auto target = folder / kKeyFile;
    {
        UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
        if (!fd) throwOsError("create machine key", target, errno);
        try {
            writeAll(
                fd.get(),
                std::string_view(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size()),
                temp);
            if (::fsync(fd.get()) != 0) throwOsError("fsync", temp, errno);
        } catch (...) {
            ::unlink(temp.c_str());
            throw;
        }
    }
    // link never replaces: a key another process created meanwhile wins.
    const int linked = ::link(temp.c_str(), target.c_str());
    const int err = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (err != EEXIST) throwOsError("create machine key", target, err);
        if (!readKey(target, key)) throwOsError("read machine key", target, ENOENT);
        return;
    }
    if (::fsync(dir.get()) != 0) throwOsError("fsync", folder, errno);
}

}  // namespace

SodiumMachineKey::SodiumMachineKey(std::filesystem::path folder) : folder_(std::move(folder)) {
    initSodium();
}

std::vector<std::uint8_t> SodiumMachineKey::protect(std::span<const std::uint8_t> plain) {
    MachineKey key;
    if (!readKey(folder_ / kKeyFile, key)) createKey(folder_, key);
    std::vector<std::uint8_t> blob(kHeaderSize + crypto_secretbox_MACBYTES + plain.size());
    blob[0] = kBlobVersion;
    unsigned char* nonce = blob.data() + 1;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(blob.data() + kHeaderSize, plain.data(), plain.size(), nonce,
                          key.bytes.data());
    return blob;
}

std::optional<std::vector<std::uint8_t>> SodiumMachineKey::unprotect(
    std::span<const std::uint8_t> blob) const noexcept {
    try {
        if (blob.size() < kHeaderSize + crypto_secretbox_MACBYTES || blob[0] != kBlobVersion)
            return std::nullopt;
        MachineKey key;
        if (!readKey(folder_ / kKeyFile, key)) return std::nullopt;
        const auto box = blob.subspan(kHeaderSize);
        std::vector<std::uint8_t> plain(box.size() - crypto_secretbox_MACBYTES);
        if (crypto_secretbox_open_easy(plain.data(), box.data(), box.size(), blob.data() + 1,
                                       key.bytes.data()) != 0)
            return std::nullopt;
        return plain;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace svcw::posix
