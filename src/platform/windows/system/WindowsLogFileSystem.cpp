#include <windows.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/windows/system/UniqueHandle.h"
#include "platform/windows/system/WideText.h"
#include "platform/windows/system/WindowsPlatform.h"

namespace svcw::windows {

namespace {

class WindowsAppendFile final : public AppendFile {
  public:
    explicit WindowsAppendFile(UniqueHandle file) : file_(std::move(file)) {}

    bool write(const char* data, std::size_t size) override {
        while (size > 0) {
            const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!::WriteFile(file_.get(), data, chunk, &written, nullptr) || written == 0)
                return false;
            data += written;
            size -= written;
        }
        return true;
    }

    std::optional<std::uint64_t> sizeOnDisk() const override {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(file_.get(), &size)) return std::nullopt;
        return static_cast<std::uint64_t>(size.QuadPart);
    }

  private:
    UniqueHandle file_;
};

// The folder part of a path, up to its last "\" or "/" (the drive root keeps its "\"); empty
// when the path names no folder.
std::wstring folderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return {};
    if (slash == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, slash);
}

// Why what the handle opened is not a file the log may write; empty when it is one. The
// handle was opened without following a reparse point, so a junction or a symbolic link is
// seen as itself.
std::string refusalOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return "its attributes cannot be read (" + systemMessage(::GetLastError()) + ")";
    return logFileRefusal(info.dwFileAttributes, ::GetFileType(h), info.nNumberOfLinks);
}

}  // namespace

std::string logFileRefusal(unsigned long attributes, unsigned long fileType, unsigned long links) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "it is a junction or a symbolic link";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "it is a folder";
    if (fileType != FILE_TYPE_DISK) return "it is not a plain file";
    if (links > 1)
        return "it has " + std::to_string(links) +
               " hard links (its content is also reachable under another name)";
    return {};
}

bool isLinkedFolder(unsigned long attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

std::optional<unsigned long> folderAttributesOf(const std::wstring& /*folder*/, HANDLE opened) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened, &info)) return std::nullopt;
    return info.dwFileAttributes;
}

void WindowsLogFileSystem::refuse(const std::wstring& path, const std::string& reason) {
    const std::string text =
        "Log file refused: " + toUtf8(path) + ": " + reason + "; the line is not written there";
    {
        // One event per refusal, not one per line: again only after the file was written or
        // for another reason.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (text == lastRefusal_) return;
        lastRefusal_ = text;
    }
    if (refused_) refused_(text);
}

void WindowsLogFileSystem::accepted() {
    const std::lock_guard<std::mutex> lock(mutex_);
    lastRefusal_.clear();
}

// The folders the log file lies in, from the one below the drive's root down to its own, each
// held open (without letting it be renamed or removed) while the file is opened in it, and
// refused when one is a junction or a symbolic link (a volume's mount point counts as one).
// False: no usable folder (missing, or refused).
bool WindowsLogFileSystem::holdFolders(const std::wstring& path, std::vector<UniqueHandle>& held) {
    std::vector<std::wstring> folders;
    for (std::wstring name = folderOf(path); !name.empty(); name = folderOf(name)) {
        if (name.size() <= 3 && name.size() >= 2 && name[1] == L':') break;  // the drive's root
        if (!folders.empty() && folders.back() == name) break;
        folders.push_back(name);
        if (name.size() > 2 && name[0] == L'\\' && name[1] == L'\\' &&
            name.find_first_of(L"\\/", 2) == name.find_last_of(L"\\/")) {
            break;  // \\server\share: the share is as far up as it goes
        }
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        UniqueHandle folder(::CreateFileW(
            it->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!folder) return false;
        const std::optional<unsigned long> attributes = folderAttributes_(*it, folder.get());
        if (attributes && isLinkedFolder(*attributes)) {
            refuse(path, "its folder " + toUtf8(*it) + " is a junction or a symbolic link");
            return false;
        }
        held.push_back(std::move(folder));
    }
    return true;
}

std::unique_ptr<AppendFile> WindowsLogFileSystem::openForAppend(const std::string& path) {
    const std::wstring name = toWide(path);
    std::vector<UniqueHandle> folders;
    if (!holdFolders(name, folders)) return nullptr;
    // An existing file: read and write access, positioned at its end. Otherwise a new one.
    // Others may read it while it is held, but not write to it. A reparse point is opened as
    // itself, never followed, and then refused.
    UniqueHandle file(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) {
            file.reset(
                ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        } else if (error == ERROR_ACCESS_DENIED) {
            // A folder or a junction under the log's name cannot be opened as a file at all.
            const DWORD attributes = ::GetFileAttributesW(name.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
                refuse(name, "it is a folder, a junction or a symbolic link");
            }
        }
    }
    if (!file) return nullptr;
    const std::string reason = refusalOf(file.get());
    if (!reason.empty()) {
        refuse(name, reason);
        return nullptr;
    }
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file.get(), zero, nullptr, FILE_END)) return nullptr;
    accepted();
    return std::make_unique<WindowsAppendFile>(std::move(file));
}

bool WindowsLogFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    const std::wstring source = toWide(from);
    const std::wstring target = toWide(to);
    std::vector<UniqueHandle> folders;
    if (!holdFolders(source, folders)) return false;
    if (folderOf(target) != folderOf(source) && !holdFolders(target, folders)) return false;
    // The file that is renamed is the one checked: opened as itself, renamed through its handle.
    UniqueHandle file(::CreateFileW(source.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return false;
    const std::string reason = refusalOf(file.get());
    if (!reason.empty()) {
        refuse(source, reason);
        return false;
    }
    // FILE_RENAME_INFO ends in the new name; never replacing an existing target.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, target.c_str(), target.size() * sizeof(wchar_t));
    return ::SetFileInformationByHandle(file.get(), FileRenameInfo, info,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

bool WindowsLogFileSystem::folderExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace svcw::windows
