/*
 * Serves registry reads and writes from one text document held by a RegistryFile. Reads load and
 * parse the whole document anew on each call and report a failure as nullopt or false, while
 * writes edit it inside the file's update callback and rethrow failures as RegistryWriteError.
 * Both sides find keys through the same lookup, so a value is written to the key it would be read
 * from.
 */
#include "config/RegFileKeys.h"

#include <functional>

namespace svcw {
namespace {

constexpr std::string_view kSoftware = "Software\\";
// Where a 64-bit Windows export puts the keys of 32-bit programs under Software.
constexpr std::string_view kWow64Software = "Software\\WOW6432Node\\";

std::string fullPath(std::string_view key) {
    return std::string(kRegRoot) + "\\" + std::string(key);
}

// The key as the 32-bit view sees it: its own path, or for a key under Software the same key
// under Software\WOW6432Node (as a 64-bit Windows export writes it).
const RegKey* lookup(const RegDocument& doc, std::string_view key) {
    if (const auto* found = doc.findKey(fullPath(key))) return found;
    // The size test is strict, so "Software\" with nothing after it gets no second try. For
    // "Software\ZRM\WSTavro" the 9-character prefix is cut and "ZRM\WSTavro" is appended to
    // "Software\WOW6432Node\".
    if (key.size() > kSoftware.size() && regNamesEqual(key.substr(0, kSoftware.size()), kSoftware))
        return doc.findKey(
            fullPath(std::string(kWow64Software) + std::string(key.substr(kSoftware.size()))));
    return nullptr;
}

}  // namespace

RegFileKeys::RegFileKeys(std::shared_ptr<RegistryFile> file) : file_(std::move(file)) {
    if (!file_) throw std::logic_error("registry keys: no registry file");
}

std::optional<RegDocument> RegFileKeys::loadDocument() const noexcept {
    try {
        auto bytes = file_->load();
        if (!bytes) return std::nullopt;
        return RegDocument::parse(*bytes);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<RegValue> RegFileKeys::read(std::string_view key,
                                          std::string_view name) const noexcept {
    try {
        const auto doc = loadDocument();
        if (!doc) return std::nullopt;
        const auto* found = lookup(*doc, key);
        if (!found) return std::nullopt;
        const auto* value = found->find(name);
        if (!value) return std::nullopt;
        // Copied out, because found and value point into doc, which ends with this call.
        return *value;
    } catch (...) {
        return std::nullopt;
    }
}

bool RegFileKeys::keyExists(std::string_view key) const noexcept {
    const auto doc = loadDocument();
    return doc && lookup(*doc, key) != nullptr;
}

void RegFileKeys::write(std::string_view key, std::string_view name, const RegValue& value) {
    std::optional<bool> keyExisted;  // as found under the lock
    try {
        file_->update([&](const std::optional<std::string>& current) -> std::optional<std::string> {
            RegDocument doc = current ? RegDocument::parse(*current) : RegDocument{};
            const RegKey* found = lookup(doc, key);
            keyExisted = found != nullptr;
            // doc itself is not const, so the cast is legal and the change lands in it. A missing
            // key is created at its plain path, not under WOW6432Node.
            RegKey* target = found ? const_cast<RegKey*>(found) : &doc.createKey(fullPath(key));
            target->set(name, value);
            return doc.format();
        });
    } catch (const std::exception& e) {
        // Still empty when the failure came before the lookup, for example in locking or parsing;
        // a fresh read of the file then decides which step to report.
        if (!keyExisted) keyExisted = keyExists(key);
        throw RegistryWriteError(*keyExisted ? RegistryWriteError::Step::OpenForWrite
                                             : RegistryWriteError::Step::CreateKey,
                                 e.what());
    }
}

void RegFileKeys::deleteKey(std::string_view key) {
    if (!keyExists(key)) return;  // nothing to remove, and no folder to create for it
    try {
        file_->update([&](const std::optional<std::string>& current) -> std::optional<std::string> {
            RegDocument doc = current ? RegDocument::parse(*current) : RegDocument{};
            const RegKey* found = lookup(doc, key);
            // Looked up again because another process may have removed the key since the check
            // above; nullopt leaves the file as it is.
            if (!found) return std::nullopt;
            // A copy, so that the path does not depend on the key being removed.
            const std::string path = found->path;
            doc.removeKey(path);
            return doc.format();
        });
    } catch (const std::exception& e) {
        throw RegistryWriteError(RegistryWriteError::Step::OpenForWrite, e.what());
    }
}

}  // namespace svcw
