/*
 * Wraps POSIX file calls so that a failure becomes an exception naming the operation, the object
 * and the system's message. The parts combine into a durable update: make the folder, open it,
 * lock that descriptor, then let replaceFile swap in the new content. Interrupted reads, writes
 * and lock waits are retried.
 */
#include "platform/posix/registry/PosixFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace svcw::posix {

void throwOsError(std::string_view operation, const std::filesystem::path& object, int err) {
    throw std::runtime_error(std::string(operation) + ": " + object.string() + ": " +
                             std::strerror(err));
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the reader.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throwOsError("open", path, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throwOsError("stat", path, errno);
    // Opening a folder read-only succeeds, so the type is checked here, before any read.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    std::string out;
    // The size is only a hint for the allocation; the loop reads to the end even if the file has
    // grown.
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            throwOsError("read", path, errno);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

void makeFolder(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // For /a/b this tries "/", "/a" and "/a/b". EEXIST also comes back for a plain file, which
        // is why the result is checked with stat after the loop.
        if (::mkdir(partial.c_str(), 0755) == 0 || errno == EEXIST) continue;
        throwOsError("create folder", partial, errno);
    }
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throwOsError("create folder", folder, errno);
    if (!S_ISDIR(st.st_mode)) throwOsError("create folder", folder, ENOTDIR);
}

UniqueFd openFolder(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throwOsError("open folder", folder, errno);
    return fd;
}

void lockExclusive(int fd, const std::filesystem::path& object) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) throwOsError("lock", object, errno);
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& object) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwOsError("write", object, errno);
        }
        // A write may be partial: if 4 of 10 bytes are taken, the next round sends the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void replaceFile(int folderFd, const std::filesystem::path& folder, const std::string& name,
                 const std::string& tempPrefix, std::string_view bytes, mode_t mode) {
    std::string temp = (folder / (tempPrefix + "XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd) throwOsError("create temp file", folder / name, errno);
    try {
        // mkostemp creates the file as 0600; fchmod sets the exact mode, unaffected by the umask.
        if (::fchmod(fd.get(), mode) != 0) throwOsError("chmod", temp, errno);
        writeAll(fd.get(), bytes, temp);
        // The content must reach the disk before the rename, or a crash could leave the name
        // pointing at an incomplete file.
        if (::fsync(fd.get()) != 0) throwOsError("fsync", temp, errno);
        // release gives up ownership first, so the descriptor is not closed twice.
        if (::close(fd.release()) != 0) throwOsError("close", temp, errno);
        if (::rename(temp.c_str(), (folder / name).c_str()) != 0)
            throwOsError("rename", folder / name, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // By now the new file is in place, so a failure here throws although the content has been
    // replaced.
    if (::fsync(folderFd) != 0) throwOsError("fsync", folder, errno);
}

}  // namespace svcw::posix
