#include <cstdio>
#include <memory>
#include <string>

#include "service/ConsoleRun.h"
#include "service/USvcWSTavro.h"
#include "util/Platform.h"

namespace svcw {

namespace {

// Writes what reaches the file to standard output as well, CR LF shown as LF.
class EchoedFile final : public AppendFile {
  public:
    explicit EchoedFile(std::unique_ptr<AppendFile> file) : file_(std::move(file)) {}
    bool write(const char* data, std::size_t size) override {
        bool ok = file_->write(data, size);
        if (ok) {
            std::string text;
            text.reserve(size);
            for (std::size_t i = 0; i < size; ++i) {
                if (data[i] != '\r') text += data[i];
            }
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
        return ok;
    }
    std::optional<std::uint64_t> sizeOnDisk() const override { return file_->sizeOnDisk(); }

  private:
    std::unique_ptr<AppendFile> file_;
};

class EchoingLogFileSystem final : public LogFileSystem {
  public:
    explicit EchoingLogFileSystem(LogFileSystem& inner) : inner_(inner) {}
    std::unique_ptr<AppendFile> openForAppend(const std::string& path) override {
        auto file = inner_.openForAppend(path);
        if (!file) return nullptr;
        return std::make_unique<EchoedFile>(std::move(file));
    }
    bool renameNoReplace(const std::string& from, const std::string& to) override {
        return inner_.renameNoReplace(from, to);
    }

  private:
    LogFileSystem& inner_;
};

}  // namespace

StandardOutputLogEcho::StandardOutputLogEcho()
    : plain_(logFiles()), echo_(std::make_unique<EchoingLogFileSystem>(plain_)) {
    platform().logFiles = echo_.get();
}

StandardOutputLogEcho::~StandardOutputLogEcho() {
    platform().logFiles = &plain_;
}

void ConsoleStatusReporter::Report(ServiceState state, std::chrono::milliseconds) {
    std::fprintf(stderr, "%s: %s\n", kServiceName, ServiceStateName(state));
    std::fflush(stderr);
}

}  // namespace svcw
