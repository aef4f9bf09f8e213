#pragma once

// The Windows adapters of the platform ports: local time, the user's regional formats and ANSI
// code page, and the log file.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/system/UniqueHandle.h"

#include "util/Platform.h"

namespace svcw::windows {

class WindowsClock final : public Clock {
  public:
    LocalDateTime now() const override;
};

// The user's locale and the ANSI code page, both taken once, when the object is made (or given,
// as a locale name such as L"pt-BR" and a code page number).
class WindowsLocale final : public Locale {
  public:
    WindowsLocale();
    WindowsLocale(std::wstring localeName, unsigned codePage);
    std::string shortDate(const LocalDateTime& t) const override;
    std::string longTime(const LocalDateTime& t) const override;
    // Converted as Windows converts to the ANSI code page by default: best fit where the code
    // page defines one, its default character ("?") where not.
    std::string toCodePage(std::string_view utf8) const override;
    // Each byte (or double-byte character) as the ANSI code page reads it. Every byte of a
    // single-byte code page (1250 to 1258) comes back unchanged through toCodePage, so a log
    // line holds those bytes as they were read.
    std::string fromCodePage(std::string_view bytes) const override;
    unsigned codePage() const { return codePage_; }

  private:
    std::wstring localeName_;
    unsigned codePage_;
};

// What a folder on the log file's path reports of itself through its handle, opened without
// following a reparse point: its attributes, or nothing when they cannot be read.
// folderAttributesOf asks the file system (GetFileInformationByHandle).
using FolderAttributes =
    std::function<std::optional<unsigned long>(const std::wstring& folder, HANDLE opened)>;
std::optional<unsigned long> folderAttributesOf(const std::wstring& folder, HANDLE opened);

// CreateFileW with read sharing only, so another writer (of this or any process) cannot open
// the file while a line is written; a rename that never replaces. A privileged writer in a
// folder that users may write: nothing is written or renamed through a junction, a symbolic
// link or a hard link. The file is opened without following reparse points and refused when
// it is not a plain file with one link, or when one of its folders is a junction or a symbolic
// link (held open meanwhile, so none can be swapped); the roll-over renames the checked file
// through its handle. A refusal is lost like any failed line, and also handed to refused (the
// event log), once until the file is written again or the reason changes.
class WindowsLogFileSystem final : public LogFileSystem {
  public:
    explicit WindowsLogFileSystem(std::function<void(const std::string&)> refused = {},
                                  FolderAttributes folderAttributes = folderAttributesOf)
        : refused_(std::move(refused)), folderAttributes_(std::move(folderAttributes)) {}
    std::unique_ptr<AppendFile> openForAppend(const std::string& path) override;
    bool renameNoReplace(const std::string& from, const std::string& to) override;
    bool folderExists(const std::string& path) override;

  private:
    bool holdFolders(const std::wstring& path, std::vector<UniqueHandle>& held);
    void refuse(const std::wstring& path, const std::string& reason);
    void accepted();

    std::function<void(const std::string&)> refused_;
    FolderAttributes folderAttributes_;
    std::mutex mutex_;
    std::string lastRefusal_;
};

// The log's decisions on what a file or folder reports of itself (its reparse point not
// followed): why a file with these attributes, type (GetFileType) and number of links may not
// be the log file, empty when it may; and whether a folder on its path is a junction or a
// symbolic link (or a volume's mount point).
std::string logFileRefusal(unsigned long attributes, unsigned long fileType, unsigned long links);
bool isLinkedFolder(unsigned long attributes);

// Converts UTF-8 to the code page the way the log does.
std::string convertToCodePage(std::string_view utf8, unsigned codePage);

// The Windows adapters of the platform ports, one value the process entry makes once and owns.
// refusedLog receives the text of a log file refused as unsafe (WindowsLogFileSystem).
class WindowsPlatform {
  public:
    explicit WindowsPlatform(std::function<void(const std::string&)> refusedLog = {})
        : logFiles(std::move(refusedLog)) {}
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    WindowsClock clock;
    WindowsLocale locale;
    WindowsLogFileSystem logFiles;
};

}  // namespace svcw::windows
