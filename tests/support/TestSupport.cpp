/*
 * Gives the test suites real temporary folders, whole-file reads and writes, and the log ports of
 * the platform being built for. A folder that cannot be made or a file that cannot be opened is
 * thrown as std::runtime_error, while removal of the temporary folder swallows its errors.
 */
#include "TestSupport.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

#if defined(_WIN32)
#include "platform/windows/system/WindowsPlatform.h"
#else
#include "platform/posix/system/PosixPlatform.h"
#endif

namespace svcw::test {

TempDir::TempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() /
                         ("svcw-test-" + std::to_string(rd()) + std::to_string(attempt));
        std::error_code ec;
        // False also when the name is already taken, so a folder left by another run is not
        // shared: the loop draws a new name.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("TempDir: could not create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights away from the folder, and its entries could not be
    // removed without them. The error_code forms are used because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("readFile: cannot open " + path.string());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("writeFile: cannot open " + path.string());
    out << bytes;
}

LogPorts systemLogPorts() {
#if defined(_WIN32)
    static windows::WindowsPlatform platform;
#else
    static posix::PosixPlatform platform;
#endif
    return {platform.clock, platform.locale, platform.logFiles};
}

LogOutlets systemLog(const std::string& startFailureFolder) {
    return LogOutlets{systemLogPorts(), startFailureFolder, nullptr};
}

}  // namespace svcw::test
