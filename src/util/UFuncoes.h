#pragma once

// Free functions shared by the service, the data module and the configuration dialog:
// the activity-log writer and two small text helpers.

#include <stdexcept>
#include <string>

#include "util/LocalDateTime.h"

namespace svcw {

// An I/O failure that reaches the caller, with its OS-style code (3: path not found).
class EInOutError : public std::runtime_error {
  public:
    explicit EInOutError(int code);
    int errorCode() const { return code_; }

  private:
    int code_;
};

// The longest log path accepted, in characters.
inline constexpr std::size_t kMaxLogPathChars = 259;
// A log file whose measured length exceeds this many bytes is moved aside.
inline constexpr std::uint64_t kLogRollOverBytes = 500000;
// The output buffer of the log writer; the file is measured in whole blocks of this size.
inline constexpr std::size_t kLogBufferBytes = 128;

// Appends line and CR LF to the file path (created if missing) and rolls it over to
// "Log<17 digits>.txt" beside it once it has grown past the limit. Every failure loses the
// line silently, except a path longer than kMaxLogPathChars, which throws EInOutError(3).
void GravaArquivoLog(const std::string& path, const std::string& line);

// The text before (part 1) or after (any other part) the first occurrence of the separator's
// first character; empty when the separator does not occur or either text is empty.
std::string ExtraiParte(const std::string& text, const std::string& separator, int part);

// text with the first character of separator appended, unless either is empty or text
// already ends with that character.
std::string AcrescentaSeparador(const std::string& text, const std::string& separator);

// The log's date-time text: short date, a space and long time, or the date alone at exactly
// midnight.
std::string logTimestampText(const LocalDateTime& t);

// "yyyymmddHHnnsszzz".
std::string fileStamp(const LocalDateTime& t);

// Number of Unicode code points in UTF-8 text (a stray byte counts as one).
std::size_t countUtf8Characters(const std::string& utf8);

}  // namespace svcw
