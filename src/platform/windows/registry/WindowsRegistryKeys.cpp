/*
 * Reads, writes and deletes registry values and keys under HKEY_LOCAL_MACHINE, each call opening
 * its own handle, which UniqueHKey holds. Lookups never throw and turn every failure into an empty
 * result or false, while changes throw RegistryWriteError with the failing step and the system's
 * text. No state is kept between calls.
 */
#include <windows.h>

#include "platform/windows/registry/WindowsRegistry.h"
#include "platform/windows/system/UniqueHKey.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {
namespace {

// Every open, create and delete here must carry this flag, or a 64-bit build would work on two
// different keys.
constexpr REGSAM kView = KEY_WOW64_32KEY;

LSTATUS openKey(std::string_view key, REGSAM access, UniqueHKey& out) {
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(key).c_str(), 0, access | kView, out.out());
}

std::string failure(const char* operation, std::string_view key, LSTATUS status) {
    return std::string(operation) + ": HKEY_LOCAL_MACHINE\\" + std::string(key) + ": " +
           systemMessage(static_cast<unsigned long>(status));
}

}  // namespace

// A missing key, a missing value, refused access and a failed allocation all give nullopt, so the
// caller cannot tell them apart.
std::optional<RegValue> WindowsRegistryKeys::read(std::string_view key,
                                                  std::string_view name) const noexcept {
    try {
        UniqueHKey h;
        if (openKey(key, KEY_QUERY_VALUE, h) != ERROR_SUCCESS) return std::nullopt;
        const std::wstring valueName = toWide(name);
        RegValue value;
        DWORD size = 0;
        DWORD type = 0;
        // Without a buffer this call only reports the size and type.
        LSTATUS rc = ::RegQueryValueExW(h.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
        // The value may grow between the two calls: ask again with the new size.
        for (int attempt = 0; rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA; ++attempt) {
            // If a 10-byte value has grown to 14, the query below returns ERROR_MORE_DATA and sets
            // size to 14, and the next pass allocates that.
            value.data.resize(size);
            rc = ::RegQueryValueExW(h.get(), valueName.c_str(), nullptr, &type,
                                    value.data.empty() ? nullptr : value.data.data(), &size);
            if (rc == ERROR_SUCCESS) {
                // The value may also have shrunk, so the buffer is cut to what was really read.
                value.data.resize(size);
                value.type = type;
                return value;
            }
            // Bounds the loop at eleven reads if the value keeps growing.
            if (attempt == 10) break;
        }
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

bool WindowsRegistryKeys::keyExists(std::string_view key) const noexcept {
    try {
        UniqueHKey h;
        return openKey(key, KEY_QUERY_VALUE, h) == ERROR_SUCCESS;
    } catch (...) {
        return false;
    }
}

void WindowsRegistryKeys::write(std::string_view key, std::string_view name,
                                const RegValue& value) {
    UniqueHKey h;
    LSTATUS rc = openKey(key, KEY_SET_VALUE, h);
    // Only a missing key is created; a key that exists but refuses access must end in an error.
    if (rc == ERROR_FILE_NOT_FOUND) {
        rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, toWide(key).c_str(), 0, nullptr,
                               REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | kView, nullptr, h.out(),
                               nullptr);
        if (rc != ERROR_SUCCESS)
            throw RegistryWriteError(RegistryWriteError::Step::CreateKey,
                                     failure("RegCreateKeyExW", key, rc));
    } else if (rc != ERROR_SUCCESS) {
        throw RegistryWriteError(RegistryWriteError::Step::OpenForWrite,
                                 failure("RegOpenKeyExW", key, rc));
    }
    // Empty data is written as a null pointer with length zero. The type comes from the caller and
    // is not checked against the data.
    rc = ::RegSetValueExW(h.get(), toWide(name).c_str(), 0, value.type,
                          value.data.empty() ? nullptr : value.data.data(),
                          static_cast<DWORD>(value.data.size()));
    if (rc != ERROR_SUCCESS)
        throw RegistryWriteError(RegistryWriteError::Step::OpenForWrite,
                                 failure("RegSetValueExW", key, rc));
}

// Deleting a key that is already gone counts as success, also when it disappears between the steps
// below.
void WindowsRegistryKeys::deleteKey(std::string_view key) {
    UniqueHKey h;
    LSTATUS rc = openKey(key, KEY_READ | KEY_SET_VALUE | DELETE, h);
    if (rc == ERROR_FILE_NOT_FOUND) return;
    if (rc == ERROR_SUCCESS) rc = ::RegDeleteTreeW(h.get(), nullptr);  // what lies below it
    // The tree call empties the key but leaves the key itself, which has to be deleted by its path
    // and in the same view.
    if (rc == ERROR_SUCCESS)
        rc = ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, toWide(key).c_str(), kView, 0);
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        throw RegistryWriteError(RegistryWriteError::Step::OpenForWrite,
                                 failure("RegDeleteTreeW", key, rc));
}

}  // namespace svcw::windows
