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

std::size_t ContaCaracteres(const std::string& utf8) {
    std::size_t count = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

std::string PrimeiroCaractere(const std::string& text) {
    return std::string(firstUtf8Character(text));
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

std::string CarimboArquivo(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second, t.millisecond);
    return text;
}

std::string FormataDataHoraLog(const LocalDateTime& t) {
    auto& loc = locale();
    if (t.isMidnight()) return loc.shortDate(t);
    return loc.shortDate(t) + " " + loc.longTime(t);
}

void GravaArquivoLog(const std::string& pArquivo, const std::string& pLinha) {
    if (ContaCaracteres(pArquivo) > kMaxLogPathChars) throw EInOutError(3);
    try {
        bool rollOver = false;
        {
            auto file = logFiles().openForAppend(pArquivo);
            if (!file) return;
            BlockWriter out(*file);
            if (!out.put(locale().toCodePage(pLinha + "\r\n"))) return;
            // Measured before the last partial buffer reaches the file.
            auto size = file->sizeOnDisk();
            if (!size) return;
            rollOver = (*size / kLogBufferBytes) * kLogBufferBytes > kLogRollOverBytes;
            if (!out.finish()) return;
        }  // closed here, before the rename
        if (rollOver) {
            std::string target =
                folderOf(pArquivo) + "Log" + CarimboArquivo(clock().now()) + ".txt";
            logFiles().renameNoReplace(pArquivo,
                                       target);  // a refusal is retried after the next line
        }
    } catch (const std::exception&) {
        // Logging never disturbs its caller: the line is lost.
    }
}

std::string ExtraiParte(const std::string& pTexto, const std::string& pSeparador, int pParte) {
    if (pTexto.empty() || pSeparador.empty()) return {};
    auto pos = pTexto.find(pSeparador);
    if (pos == std::string::npos) return {};
    if (pParte == 1) return pTexto.substr(0, pos);
    return pTexto.substr(pos + PrimeiroCaractere(pSeparador).size());
}

std::string AcrescentaSeparador(const std::string& pTexto, const std::string& pSeparador) {
    if (pTexto.empty() || pSeparador.empty()) return pTexto;
    const std::string sep = PrimeiroCaractere(pSeparador);
    if (endsWith(pTexto, sep)) return pTexto;
    return pTexto + sep;
}

}  // namespace svcw
