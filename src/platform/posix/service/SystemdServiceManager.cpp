/*
 * Registers the program as a systemd unit and removes it again. Creating fills the unit template,
 * puts the file in place without overwriting an existing one, and then writes the registration
 * record; if the record fails, the file is taken back. Deleting runs the other way round, with the
 * unit file deciding whether the service exists. File errors become ESystemError with service
 * manager codes, while activation reports a failed systemctl step as text.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/posix/service/PosixService.h"
#include "platform/posix/service/UnitTemplate.h"
#include "platform/posix/system/UniqueFd.h"
#include "service/USvcWSTavro.h"

namespace svcw::posix {

namespace {

// A unit file word: quoted, with systemd's escapes for quotes, backslashes and specifiers.
std::string unitWord(const std::string& text) {
    // For example, the text 5%"a becomes "5%%\"a" with the outer quotes included.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return out + "\"";
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
        text.replace(pos, from.size(), to);
        // Continues after the inserted text, so a replacement that contains the marker is not
        // expanded again and cannot loop forever.
        pos += to.size();
    }
}

// The service manager's code for a file-system failure.
int codeOf(int err) {
    // Errors without a counterpart pass through unchanged, which throwErrno uses to tell the two
    // kinds apart.
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return kErrorAccessDenied;
        case ENOENT:
        case ENOTDIR:
            return 3;
        default:
            return err;
    }
}

[[noreturn]] void throwErrno(int err) {
    int code = codeOf(err);
    // An unmapped error such as ENOSPC keeps its number and gets the C library's text; a mapped
    // one such as EROFS is thrown with the code alone.
    if (code == err) throw ESystemError(code, std::strerror(err));
    throw ESystemError(code);
}

constexpr const char* kUnitName = "SrvTavro.service";

// Writes the file whole and then links it into place, failing with EEXIST (and leaving the
// existing file alone) when the name is taken.
void createFileExclusive(const std::filesystem::path& target, const std::string& text) {
    // The temporary must lie in the target's folder because a hard link cannot cross file systems;
    // the process id keeps two installers apart.
    std::string temp = target.string() + ".tmp" + std::to_string(::getpid());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) throwErrno(errno);
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd.get(), data, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because unlink may overwrite errno.
            int err = errno;
            ::unlink(temp.c_str());
            throwErrno(err);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data is flushed before the final name appears. Closing by hand shows a late write error,
    // and release keeps the descriptor from being closed twice.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        throwErrno(err);
    }
    // Unlike rename, link refuses an existing name, so the check and the creation are one step.
    // Removing the temporary name afterwards leaves the linked file in place.
    int rc = ::link(temp.c_str(), target.c_str());
    int err = errno;
    ::unlink(temp.c_str());
    if (rc != 0) {
        if (err == EEXIST) throw ESystemError(kErrorServiceExists);
        throwErrno(err);
    }
}

}  // namespace

std::filesystem::path unitDir() {
    const char* dir = std::getenv("SVCWSTAVRO_UNIT_DIR");
    if (dir != nullptr && dir[0] != '\0') return dir;
    return "/etc/systemd/system";
}

std::string unitFileText(const std::string& executable, const std::string& configDir) {
    std::string text = kUnitTemplate;
    replaceAll(text, "@SVCW_EXECUTABLE@", unitWord(executable));
    // The whole assignment is quoted as one word, so a folder with spaces stays part of the value.
    replaceAll(text, "@SVCW_CONFIG_ENV@", unitWord("SVCWSTAVRO_CONFIG_DIR=" + configDir));
    return text;
}

// Only a reference to serviceKey is kept, so the caller's storage must outlive the manager.
SystemdServiceManager::SystemdServiceManager(std::filesystem::path unitFolder,
                                             TRegStorage& serviceKey, std::string executable,
                                             std::string configDir)
    : folder_(std::move(unitFolder)),
      serviceKey_(serviceKey),
      executable_(std::move(executable)),
      configDir_(std::move(configDir)) {}

std::filesystem::path SystemdServiceManager::unitFile() const {
    return folder_ / kUnitName;
}

void SystemdServiceManager::createService() {
    // Comes first because it claims the name: when the unit exists, this throws before the
    // existing registration record is touched.
    createFileExclusive(unitFile(), unitFileText(executable_, configDir_));
    try {
        // The registration record a service manager keeps for its services.
        serviceKey_.writeValue("Type", RegValue::dword(0x10));
        serviceKey_.writeValue("Start", RegValue::dword(2));
        serviceKey_.writeValue("ErrorControl", RegValue::dword(1));
        serviceKey_.writeValue("ImagePath", RegValue::expandSz("\"" + executable_ + "\""));
        serviceKey_.writeValue("DisplayName", RegValue::sz(kServiceDisplayName));
        serviceKey_.writeValue("ObjectName", RegValue::sz("LocalSystem"));
    } catch (...) {
        // Takes the removal's error so that it cannot replace the exception being rethrown.
        std::error_code ec;
        std::filesystem::remove(unitFile(), ec);
        throw;
    }
}

void SystemdServiceManager::deleteService() {
    std::error_code ec;
    if (!std::filesystem::exists(unitFile(), ec)) throw ESystemError(kErrorServiceDoesNotExist);
    if (systemdRunning()) {
        int status = 0;
        // Runs while the unit file still exists, since systemctl reads it to find what to undo.
        // The status is not examined, so a failure here does not stop the removal.
        runCommand({"systemctl", "disable", "--quiet", kUnitName}, status);
    }
    // False without an error means the file was already gone, which counts as removed.
    if (!std::filesystem::remove(unitFile(), ec) && ec) throwErrno(ec.value());
    try {
        serviceKey_.deleteKey();
    } catch (...) {
        // The unit is gone, so the service is; a registration record left behind is harmless
        // and replaced by the next installation.
    }
    // Makes systemd drop the deleted unit from its loaded configuration.
    if (systemdRunning()) {
        int status = 0;
        runCommand({"systemctl", "daemon-reload"}, status);
    }
}

// Empty text means success, and also that systemd is not running here. The reload comes first so
// that systemd knows the new file; a systemctl that cannot be run leaves -1 and counts as failed.
std::string SystemdServiceManager::activateService() {
    if (!systemdRunning()) return {};
    int status = 0;
    runCommand({"systemctl", "daemon-reload"}, status);
    if (status != 0) return "systemctl daemon-reload failed";
    runCommand({"systemctl", "enable", "--quiet", kUnitName}, status);
    if (status != 0) return "systemctl enable failed";
    return {};
}

}  // namespace svcw::posix
