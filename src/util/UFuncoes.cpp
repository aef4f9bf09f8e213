#include "util/UFuncoes.h"

#include <array>
#include <cstdio>
#include <exception>

#include "util/PathConventions.h"
#include "util/Platform.h"
#include "util/Text.h"

namespace svcw {

EInOutError::EInOutError(int code)
    : std::runtime_error("I/O error " + std::to_string(code)), code_(code) {}

std::size_t countUtf8Characters(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Collects bytes and hands them to the file only in whole buffers, as the writer's 128-byte
// output buffer does; what is left at the end is flushed by finish().
class BlockWriter {
  public:
    explicit BlockWriter(AppendFile& file) : file_(file) {}

    bool put(const std::string& bytes) {
        for (char c : bytes) {
            buffer_[used_++] = c;
            if (used_ == buffer_.size()) {
                if (!file_.write(buffer_.data(), used_)) return false;
                used_ = 0;
            }
        }
        return true;
    }

    bool finish() {
        if (used_ == 0) return true;
        bool ok = file_.write(buffer_.data(), used_);
        used_ = 0;
        return ok;
    }

  private:
    AppendFile& file_;
    std::array<char, kLogBufferBytes> buffer_{};
    std::size_t used_ = 0;
};

std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of(kFolderDelimiters);
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string fileStamp(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

std::string logTimestampText(const LocalDateTime& t) {
    auto& loc = locale();
    if (t.isMidnight()) return loc.shortDate(t);
    return loc.shortDate(t) + " " + loc.longTime(t);
}

void GravaArquivoLog(const std::string& path, const std::string& line) {
    if (countUtf8Characters(path) > kMaxLogPathChars) throw EInOutError(3);
    try {
        bool rollOver = false;
        {
            auto file = logFiles().openForAppend(path);
            if (!file) return;
            BlockWriter out(*file);
            if (!out.put(locale().toCodePage(line + "\r\n"))) return;
            // Measured before the last partial buffer reaches the file.
            auto size = file->sizeOnDisk();
            if (!size) return;
            rollOver = (*size / kLogBufferBytes) * kLogBufferBytes > kLogRollOverBytes;
            if (!out.finish()) return;
        }  // closed here, before the rename
        if (rollOver) {
            std::string target = folderOf(path) + "Log" + fileStamp(clock().now()) + ".txt";
            logFiles().renameNoReplace(path,
                                       target);  // a refusal is retried after the next line
        }
    } catch (const std::exception&) {
        // Logging never disturbs its caller: the line is lost.
    }
}

std::string ExtraiParte(const std::string& text, const std::string& separator, int part) {
    if (text.empty() || separator.empty()) return {};
    auto pos = text.find(separator);
    if (pos == std::string::npos) return {};
    if (part == 1) return text.substr(0, pos);
    return text.substr(pos + firstUtf8Character(separator).size());
}

std::string AcrescentaSeparador(const std::string& text, const std::string& separator) {
    if (text.empty() || separator.empty()) return text;
    const std::string sep(firstUtf8Character(separator));
    if (endsWith(text, sep)) return text;
    return text + sep;
}

}  // namespace svcw
