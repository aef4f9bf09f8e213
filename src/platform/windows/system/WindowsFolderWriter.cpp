/*
 * Replaces a file by writing a temporary one in the same folder and renaming it over the target,
 * and tests whether a folder accepts new files. Both paths share the temporary naming and the
 * create-only open. They differ in reporting: replaceFile throws with the failed call, the path
 * and the system's text, while whyNotWritable catches such an error and returns its text, empty
 * meaning writable.
 */
#include "platform/windows/system/WindowsFolderWriter.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

#include "platform/windows/system/UniqueHandle.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

namespace {

[[noreturn]] void throwSystemError(const std::string& operation, const std::string& object,
                                   DWORD code) {
    throw std::runtime_error(operation + ": " + object + ": " + systemMessage(code));
}

std::string joined(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

// Hidden from a collector that reads "*.prom": the name ends otherwise.
std::string tempName(const std::string& name) {
    // The process id separates processes and the counter separates calls within one: "a.prom" in
    // process 12 gives ".a.prom.12.1.tmp" on the first call.
    static std::atomic<unsigned> counter{0};
    return "." + name + "." + std::to_string(::GetCurrentProcessId()) + "." +
           std::to_string(++counter) + ".tmp";
}

// Makes the file (never an existing one); throws with the system's text.
UniqueHandle createNew(const std::string& path) {
    UniqueHandle h(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) throwSystemError("CreateFileW", path, ::GetLastError());
    return h;
}

}  // namespace

void WindowsFolderWriter::replaceFile(const std::string& folder, const std::string& name,
                                      const std::string& bytes) {
    const std::string temp = joined(folder, tempName(name));
    // Stays outside the try block: if creation fails there is nothing of ours to delete, and a
    // file already under that name is left alone.
    UniqueHandle h = createNew(temp);
    try {
        DWORD written = 0;
        if (!::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) ||
            written != bytes.size())
            throwSystemError("WriteFile", temp, ::GetLastError());
        // The handle was opened without sharing, so the rename would fail while it is open.
        h.reset();
        const std::string target = joined(folder, name);
        if (!::MoveFileExW(toWide(temp).c_str(), toWide(target).c_str(), MOVEFILE_REPLACE_EXISTING))
            throwSystemError("MoveFileExW", target, ::GetLastError());
    } catch (...) {
        // Closed first because an open, unshared handle would block the delete; after a failed
        // rename it is already closed and this does nothing.
        h.reset();
        ::DeleteFileW(toWide(temp).c_str());
        throw;
    }
}

std::string WindowsFolderWriter::whyNotWritable(const std::string& folder) {
    const DWORD attributes = ::GetFileAttributesW(toWide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "GetFileAttributesW: " + folder + ": " + systemMessage(::GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return folder + ": not a folder";
    // Attributes do not show whether the caller may create files, so one is actually created and
    // removed.
    const std::string probe = joined(folder, tempName("probe"));
    try {
        UniqueHandle h = createNew(probe);
        h.reset();
        ::DeleteFileW(toWide(probe).c_str());
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace svcw::windows
