/*
 * Replaces whole files through a temporary one in the same folder, and tells beforehand whether a
 * folder allows that. Both create their temporary through the same helper, so the check meets the
 * same obstacles as a real write. Replacing throws on failure; the check returns the reason as
 * text, empty when the folder is usable.
 */
#include "platform/posix/system/PosixFolderWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/posix/system/UniqueFd.h"

namespace svcw::posix {

namespace {

[[noreturn]] void throwOsError(const std::string& operation, const std::string& object, int err) {
    throw std::runtime_error(operation + ": " + object + ": " + std::strerror(err));
}

// The temporary file's name: hidden and without the final name's ending, so that a collector
// that reads "*.prom" never takes it.
std::string tempTemplate(const std::string& folder, const std::string& name) {
    // Folder /m and name a.prom give /m/.a.prom.XXXXXX, where mkostemp fills in the last six
    // characters.
    return folder + "/." + name + ".XXXXXX";
}

// Makes the temporary file; its path is left in path.
UniqueFd makeTemp(const std::string& folder, const std::string& name, std::string& path) {
    const std::string pattern = tempTemplate(folder, name);
    // mkostemp writes the chosen name into its argument, so it needs a writable, null-terminated
    // copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    UniqueFd fd(::mkostemp(buf.data(), O_CLOEXEC));
    if (!fd) throwOsError("create temporary file", buf.data(), errno);
    path = buf.data();
    return fd;
}

}  // namespace

void PosixFolderWriter::replaceFile(const std::string& folder, const std::string& name,
                                    const std::string& bytes) {
    std::string temp;
    UniqueFd fd = makeTemp(folder, name, temp);
    try {
        // mkostemp creates the file with mode 0600; widening it before the rename means the new
        // file is readable as soon as it has its final name.
        if (::fchmod(fd.get(), 0644) != 0) throwOsError("chmod", temp, errno);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwOsError("write", temp, errno);
            }
            // A write may take only part: if 4 of 10 bytes went out, the next round sends 6 from
            // offset 4.
            done += static_cast<std::size_t>(n);
        }
        // A failed close may be the write's late error (a full disk over NFS).
        if (::close(fd.release()) != 0) throwOsError("close", temp, errno);
        const std::string target = folder + "/" + name;
        if (::rename(temp.c_str(), target.c_str()) != 0) throwOsError("rename", target, errno);
    } catch (...) {
        ::unlink(temp.c_str());
        // The temporary has been removed by now, so repeated failures do not fill the folder.
        throw;
    }
}

std::string PosixFolderWriter::whyNotWritable(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return std::string("stat: ") + folder + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return folder + ": not a folder";
    try {
        std::string temp;
        // Really creating a file also finds what mode bits do not show, such as a read-only mount.
        UniqueFd fd = makeTemp(folder, "probe", temp);
        ::unlink(temp.c_str());
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace svcw::posix
