// The ODBC drivers installed on the machine: those this process can load, as the driver
// manager lists them, and those registered for 32-bit programs only.

// clang-format off
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
// clang-format on

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/db/OdbcDatabase.h"
#include "platform/windows/system/UniqueHKey.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

namespace {

struct FreeEnv {
    void operator()(void* env) const noexcept { SQLFreeHandle(SQL_HANDLE_ENV, env); }
};

// Compares without regard to letter case. Given both ends, std::equal also needs equal lengths, so
// "SQL Server" does not match "SQL Server Native Client 11.0". The casts keep UTF-8 bytes above
// 0x7F from reaching toupper as negative values, which it does not accept.
bool sameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    });
}

// The value names under a key of the registry's 32-bit view.
std::vector<std::string> valueNames32(const wchar_t* subkey) {
    std::vector<std::string> names;
    UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                        key.out()) != ERROR_SUCCESS) {
        // A key that cannot be opened counts as one without values, so no driver is then reported
        // as 32-bit only.
        return names;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[512];
        // Passed in as the buffer's capacity and overwritten with the name's length, without its
        // terminator, so it must be set again for each value.
        DWORD length = static_cast<DWORD>(std::size(name));
        const LSTATUS rc =
            ::RegEnumValueW(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;
        names.push_back(toUtf8(std::wstring_view(name, length)));
    }
    return names;
}

}  // namespace

std::vector<std::string> installedOdbcDriverNames() {
    std::vector<std::string> names;
    SQLHANDLE raw = SQL_NULL_HANDLE;
    // Without an environment the list is empty rather than an error.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &raw))) return names;
    const std::unique_ptr<void, FreeEnv> env(raw);
    // The driver manager wants the ODBC version set before any other call on the environment.
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLWCHAR description[512] = {};
        SQLWCHAR attributes[2048] = {};
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN rc = SQLDriversW(
            env.get(), direction, description, static_cast<SQLSMALLINT>(std::size(description)),
            &descriptionLength, attributes, static_cast<SQLSMALLINT>(std::size(attributes)),
            &attributesLength);
        if (!SQL_SUCCEEDED(rc)) break;
        // Asking for the first entry again would return the same driver for ever.
        direction = SQL_FETCH_NEXT;
        // The reported length is that of the full name, even when the buffer cut it short: 600
        // would give 511 here, the room left beside the terminator. A negative length becomes 0
        // before the cast can turn it into a huge one.
        const std::size_t length = std::min<std::size_t>(
            static_cast<std::size_t>(std::max<SQLSMALLINT>(descriptionLength, 0)),
            std::size(description) - 1);
        names.push_back(
            toUtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(description), length)));
    }
    return names;
}

std::vector<std::string> odbcDriverNames32BitOnly(const std::vector<std::string>& loadable) {
    std::vector<std::string> only32;
    // What the 32-bit ODBC administrator registers (WOW6432Node on 64-bit Windows).
    for (const std::string& name : valueNames32(L"SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers")) {
        // With "SQL Server" loadable, a registered "sql server" is left out, while a name found
        // only in the 32-bit view is kept as registered.
        const bool loadableToo =
            std::any_of(loadable.begin(), loadable.end(),
                        [&](const std::string& l) { return sameName(l, name); });
        if (!loadableToo) only32.push_back(name);
    }
    return only32;
}

}  // namespace svcw::windows
