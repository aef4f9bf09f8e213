#include <windows.h>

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

}  // namespace

std::unique_ptr<AppendFile> WindowsLogFileSystem::openForAppend(const std::string& path) {
    const std::wstring name = toWide(path);
    // An existing file: read and write access, positioned at its end. Otherwise a new one.
    // Others may read it while it is held, but not write to it.
    UniqueHandle file(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        file.reset(::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (!file) return nullptr;
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file.get(), zero, nullptr, FILE_END)) return nullptr;
    return std::make_unique<WindowsAppendFile>(std::move(file));
}

bool WindowsLogFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    return ::MoveFileExW(toWide(from).c_str(), toWide(to).c_str(), 0) != 0;
}

}  // namespace svcw::windows
