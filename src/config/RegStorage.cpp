/*
 * Reads and writes settings below one fixed registry key, turning stored values into text or
 * booleans and back. Reads go through readValue and fall back to the caller's default; writes end
 * in writeValue, which translates RegistryWriteError into ERegistryError. One value name may be
 * marked protected, and WriteString then stores a blob from the secrets port that ReadString opens
 * again. The functions at the end build the settings storage with such a name and the service
 * storage without one.
 */
#include "config/RegStorage.h"

#include <stdexcept>

#include "config/Utf16.h"
#include "util/Text.h"

namespace svcw {
namespace {

// The whole text as an integer: optional leading blanks and sign, then decimal digits, or hex
// digits after "$" or "0x". Decimal numbers must fit 32 bits; hex numbers of up to 8 digits
// wrap as 32-bit values do.
std::optional<std::int64_t> parseInteger(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool negative = false;
    // At most one sign is taken, and it comes before the hex prefix: "-$10" gives -16, "$-10" is
    // refused.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.starts_with("$")) {
        base = 16;
        s.remove_prefix(1);
    } else if (s.starts_with("0x") || s.starts_with("0X")) {
        base = 16;
        s.remove_prefix(2);
    }
    // Refuses text with nothing after the sign or prefix, and hex of more than 8 digits, which
    // would not fit the 32-bit cast below.
    if (s.empty() || (base == 16 && s.size() > 8)) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        v = v * base + d;
        // Checked after each digit so that long input cannot overflow v. 2147483648 itself passes
        // here because a minus sign may still make it the lowest 32-bit value; the test after the
        // loop refuses it when positive.
        if (base == 10 && v > 2147483648LL) return std::nullopt;
    }
    // "$FFFFFFFF" becomes -1 here, and "$80000000" becomes -2147483648.
    if (base == 16) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    if (negative) v = -v;
    if (base == 10 && (v > 2147483647LL || v < -2147483648LL)) return std::nullopt;
    return v;
}

// Text of a value for the text reads: REG_SZ and REG_EXPAND_SZ as stored; REG_BINARY (which
// this system never writes for a plain setting) as UTF-16LE text up to its first zero.
std::optional<std::string> valueText(const RegValue& v) {
    if (v.type == regtype::Binary) return fromUtf16Le(v.data, true);
    return v.text();
}

}  // namespace

TRegStorage::TRegStorage(std::string root, RegistryPorts ports, std::string protectedValue)
    : root_(std::move(root)), ports_(std::move(ports)), protected_(std::move(protectedValue)) {
    // Only the registry port is required here; a missing secrets port shows up when the protected
    // value is used, as the default on a read and as an error on a write.
    if (!ports_.keys) throw std::logic_error("registry storage " + root_ + ": no registry");
}

std::string TRegStorage::openForWriteText() const {
    return "Unable to open key \"" + std::string(kRegRoot) + "\\" + root_ + "\" for write";
}

void TRegStorage::rethrowAsStorageError(const RegistryWriteError& e) const {
    if (e.step == RegistryWriteError::Step::CreateKey)
        throw ERegistryError("Unable to create key '" + root_ + "'", e.what());
    throw ERegistryError(openForWriteText(), e.what());
}

std::optional<RegValue> TRegStorage::readValue(std::string_view name) const noexcept {
    return ports_.keys->read(root_, name);
}

bool TRegStorage::keyExists() const noexcept {
    return ports_.keys->keyExists(root_);
}

std::string TRegStorage::ReadString(std::string_view name, std::string_view def) const noexcept {
    try {
        const auto value = readValue(name);
        if (!value) return std::string(def);
        // Only a binary value under the protected name is opened with the secrets port. The same
        // name stored as text falls through to valueText and is returned as it stands.
        if (!protected_.empty() && regNamesEqual(name, protected_) &&
            value->type == regtype::Binary) {
            if (!ports_.secrets) return std::string(def);
            const auto plain = ports_.secrets->unprotect(value->data);
            if (!plain) return std::string(def);
            // Zeros are kept, unlike in valueText, so the text comes back at the full length that
            // was protected.
            return fromUtf16Le(*plain, false);
        }
        if (auto text = valueText(*value)) return *text;
        return std::string(def);
    } catch (...) {
        return std::string(def);
    }
}

bool TRegStorage::ReadBoolean(std::string_view name, bool def) const noexcept {
    try {
        const auto value = readValue(name);
        if (!value) return def;
        const auto text = valueText(*value);
        if (!text) return def;
        const std::string upper = toUpperAscii(*text);
        for (std::string_view word : {"TRUE", "YES", "Y"})
            if (upper == word) return true;
        for (std::string_view word : {"FALSE", "NO", "N"})
            if (upper == word) return false;
        // Tried after the words: "0" and "$0" give false, "-1" gives true, and "maybe" or an empty
        // text falls to the default.
        if (const auto number = parseInteger(*text)) return *number != 0;
        return def;
    } catch (...) {
        return def;
    }
}

void TRegStorage::writeValue(std::string_view name, const RegValue& value) {
    try {
        ports_.keys->write(root_, name, value);
    } catch (const RegistryWriteError& e) {
        rethrowAsStorageError(e);
    }
}

void TRegStorage::WriteString(std::string_view name, std::string_view value) {
    if (!protected_.empty() && regNamesEqual(name, protected_)) {
        std::vector<std::uint8_t> blob;
        try {
            // Thrown inside the try so that a missing protector ends in the same ERegistryError as
            // a failing protect; nothing has been written at that point.
            if (!ports_.secrets) throw std::runtime_error("protect password: no machine key");
            blob = ports_.secrets->protect(toUtf16Le(value));
        } catch (const std::exception& e) {
            throw ERegistryError(openForWriteText(), e.what());
        }
        writeValue(name, RegValue::binary(std::move(blob)));
        return;
    }
    writeValue(name, RegValue::sz(value));
}

void TRegStorage::WriteBoolean(std::string_view name, bool value) {
    WriteString(name, value ? "TRUE" : "FALSE");
}

void TRegStorage::deleteKey() {
    try {
        ports_.keys->deleteKey(root_);
    } catch (const RegistryWriteError& e) {
        rethrowAsStorageError(e);
    }
}

TRegStorage makeMRegistro(const RegistryPorts& ports) {
    return TRegStorage(std::string(kSettingsKey), ports, std::string(kSenhaValueName));
}

TRegStorage makeMRegDesc(const RegistryPorts& ports) {
    // No protector is handed on, since no value of this key is marked protected.
    return TRegStorage(std::string(kServiceKey), RegistryPorts{ports.keys, nullptr});
}

}  // namespace svcw
