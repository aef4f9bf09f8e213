#pragma once

#include <memory>
#include <string>

#include "util/Platform.h"

namespace svcw::posix {

class PosixClock final : public Clock {
  public:
    LocalDateTime now() const override;
};

// The process locale as set by setlocale(LC_ALL, "") at start; its codeset is read once.
class PosixLocale final : public Locale {
  public:
    PosixLocale();
    std::string shortDate(const LocalDateTime& t) const override;
    std::string longTime(const LocalDateTime& t) const override;
    std::string toCodePage(std::string_view utf8) const override;
    const std::string& codeset() const { return codeset_; }

  private:
    std::string codeset_;
    bool utf8_;
};

class PosixLogFileSystem final : public LogFileSystem {
  public:
    std::unique_ptr<AppendFile> openForAppend(const std::string& path) override;
    bool renameNoReplace(const std::string& from, const std::string& to) override;
    bool folderExists(const std::string& path) override;
};

// The POSIX adapters of the platform ports, one value the process entry makes once and owns.
// Making it sets the process locale from the environment first, so that the locale it reads is
// the user's.
class PosixPlatform {
  public:
    PosixPlatform();
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

  private:
    // Declared first, so that the process locale is set before `locale` reads it.
    struct ProcessLocaleFromEnvironment {
        ProcessLocaleFromEnvironment();
    } processLocale_;

  public:
    PosixClock clock;
    PosixLocale locale;
    PosixLogFileSystem logFiles;
};

// Converts UTF-8 to the given codeset the way the log does: transliteration where it can, "?"
// where it cannot.
std::string convertFromUtf8(std::string_view utf8, const std::string& codeset);

}  // namespace svcw::posix
