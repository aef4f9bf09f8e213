#include "util/ActivityLog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <functional>

#include "util/PathConventions.h"
#include "util/UFuncoes.h"

namespace svcw {

EInOutError::EInOutError(int code)
    : std::runtime_error("I/O error " + std::to_string(code)), code_(code) {}

namespace {

// Collects bytes and hands them to the file only in whole buffers, as the writer's 128-byte
// output buffer does; what is left at the end is flushed by finish(). Each block the file took
// is handed to reached.
class BlockWriter {
  public:
    using Reached = std::function<void(const char*, std::size_t)>;
    BlockWriter(AppendFile& file, Reached reached) : file_(file), reached_(std::move(reached)) {}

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
        if (ok) reached_(buffer_.data(), used_);
        used_ = 0;
        return ok;
    }

    AppendFile& file_;
    Reached reached_;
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

std::string logTimestampText(const Locale& locale, const LocalDateTime& t) {
    if (t.isMidnight()) return locale.shortDate(t);
    return locale.shortDate(t) + " " + locale.longTime(t);
}

ActivityLog::ActivityLog(const Clock& clock, const Locale& locale, LogFileSystem& files)
    : clock_(clock), locale_(locale), files_(files) {}

void ActivityLog::write(const std::string& path, const std::string& line) {
    write(path, {std::string_view(line)});
}

void ActivityLog::write(const std::string& path, std::initializer_list<std::string_view> pieces) {
    if (countUtf8Characters(path) > kMaxLogPathChars) throw EInOutError(3);
    try {
        bool rollOver = false;
        {
            auto file = files_.openForAppend(path);
            if (!file) return;
            BlockWriter out(*file,
                            [this](const char* data, std::size_t size) { showSinks(data, size); });
            for (std::string_view piece : pieces)
                if (!putConverted(out, locale_, piece)) return;
            if (!putConverted(out, locale_, "\r\n")) return;
            // Measured before the last partial buffer reaches the file.
            auto size = file->sizeOnDisk();
            if (!size) return;
            rollOver = (*size / kLogBufferBytes) * kLogBufferBytes > kLogRollOverBytes;
            if (!out.finish()) return;
        }  // closed here, before the rename
        if (rollOver) {
            std::string target = folderOf(path) + "Log" + fileStamp(clock_.now()) + ".txt";
            files_.renameNoReplace(path, target);  // a refusal is retried after the next line
        }
    } catch (const std::exception&) {
        // Logging never disturbs its caller: the line is lost.
    }
}

void ActivityLog::addSink(LogSink& sink) {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    sinks_.push_back(&sink);
}

void ActivityLog::removeSink(LogSink& sink) {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
}

void ActivityLog::showSinks(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(sinksMutex_);
    for (LogSink* sink : sinks_) sink->written(std::string_view(data, size));
}

}  // namespace svcw
