/*
 * Creates and removes the registry keys that describe event sources to the Application log. Both
 * functions work through the list in order and throw at the first refusal, leaving the sources
 * already handled as they are.
 */
#include "platform/windows/service/EventSources.h"

#include "platform/windows/system/UniqueHKey.h"
#include "platform/windows/system/WideText.h"
#include "service/ServiceInstall.h"

namespace svcw::windows {

namespace {

// The event log's sources live in the registry's one (64-bit) view of the services branch.
std::wstring sourceKey(const std::string& source) {
    return std::wstring(kEventLogApplicationKey) + L"\\" + toWide(source);
}

// Keeps the numeric code beside the text.
[[noreturn]] void fail(LSTATUS status) {
    throw ESystemError(static_cast<int>(status), systemMessage(static_cast<unsigned long>(status)));
}

}  // namespace

void registerEventSources(const std::vector<std::string>& sources,
                          const std::wstring& messageFile) {
    for (const auto& source : sources) {
        UniqueHKey key;
        // An existing key is opened instead, so registering again overwrites both values.
        LSTATUS rc =
            ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, sourceKey(source).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.out(), nullptr);
        if (rc != ERROR_SUCCESS) fail(rc);
        const auto* file = reinterpret_cast<const BYTE*>(messageFile.c_str());
        // The size counts bytes and includes the terminating zero: a path of 10 characters gives
        // (10 + 1) * 2 = 22.
        rc = ::RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ, file,
                              static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS) fail(rc);
        const DWORD types = kEventTypesSupported;
        rc = ::RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&types), sizeof types);
        if (rc != ERROR_SUCCESS) fail(rc);
    }
}

void removeEventSources(const std::vector<std::string>& sources) {
    for (const auto& source : sources) {
        const std::wstring key = sourceKey(source);
        LSTATUS rc = ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
        // The key may already be gone at this point, so not found still leads on to the delete by
        // name.
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
            rc = ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
        }
        // Not found counts as removed, so an uninstall can be repeated.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) fail(rc);
    }
}

}  // namespace svcw::windows
