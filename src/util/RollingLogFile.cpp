#include "util/RollingLogFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>

#include "util/PathConventions.h"
#include "util/UFuncoes.h"

namespace svcw {

EInOutError::EInOutError(int code)
    : std::runtime_error("I/O error " + std::to_string(code)), code_(code) {}

namespace {

// Collects bytes and hands them to the file only in whole buffers, as the writer's 128-byte
// output buffer does; what is left at the end is flushed by finish(). The bytes of each block
// the file took are added to reached, when given.
class BlockWriter {
  public:
    BlockWriter(AppendFile& file, std::string* reached) : file_(file), reached_(reached) {}

    bool put(std::string_view bytes) {
        for (char c : bytes) {
            buffer_[used_++] = c;
            if (used_ == buffer_.size() && !flush()) return false;
        }
        return true;
    }

    bool finish() { return used_ == 0 || flush(); }

  private:
    bool flush() {
        const bool ok = file_.write(buffer_.data(), used_);
        if (ok && reached_ != nullptr) reached_->append(buffer_.data(), used_);
        used_ = 0;
        return ok;
    }

    AppendFile& file_;
    std::string* reached_;
    std::array<char, kLogBufferBytes> buffer_{};
    std::size_t used_ = 0;
};

// Converts text to the locale's code page and hands it on in pieces of at most this many bytes,
// each cut before the first byte of a UTF-8 character.
constexpr std::size_t kConvertedPiece = 64 * 1024;

bool putConverted(BlockWriter& out, const Locale& locale, std::string_view text) {
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), kConvertedPiece);
        while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
        if (n == 0) n = std::min(text.size(), kConvertedPiece);  // no character start found
        if (!out.put(locale.toCodePage(text.substr(0, n)))) return false;
        text.remove_prefix(n);
    }
    return true;
}

bool putPiece(BlockWriter& out, const Locale& locale, const LogPiece& piece) {
    if (!piece.captured) return putConverted(out, locale, piece.text);
    // Read whole: a cut could fall inside a character of a code page of several bytes.
    return putConverted(out, locale, locale.fromCodePage(piece.text));
}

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

RollingLogFile::RollingLogFile(const LogPorts& ports, std::string path)
    : ports_(ports), path_(std::move(path)) {}

void RollingLogFile::append(std::initializer_list<LogPiece> pieces, std::string* reached) {
    if (countUtf8Characters(path_) > kMaxLogPathChars) throw EInOutError(3);
    try {
        bool rollOver = false;
        {
            auto file = ports_.files.openForAppend(path_);
            if (!file) return;
            BlockWriter out(*file, reached);
            for (const LogPiece& piece : pieces)
                if (!putPiece(out, ports_.locale, piece)) return;
            if (!putConverted(out, ports_.locale, "\r\n")) return;
            // Measured before the last partial buffer reaches the file.
            auto size = file->sizeOnDisk();
            if (!size) return;
            rollOver = (*size / kLogBufferBytes) * kLogBufferBytes > kLogRollOverBytes;
            if (!out.finish()) return;
        }  // closed here, before the rename
        if (rollOver) {
            std::string target = folderOf(path_) + "Log" + fileStamp(ports_.clock.now()) + ".txt";
            ports_.files.renameNoReplace(path_,
                                         target);  // a refusal is retried after the next line
        }
    } catch (const std::exception&) {
        // Logging never disturbs its caller: the line is lost.
    }
}

}  // namespace svcw
