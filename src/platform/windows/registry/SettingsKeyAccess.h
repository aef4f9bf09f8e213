#pragma once

// The settings key's access list. The password in it is protected in machine scope (DPAPI), so
// whoever can read the value can open it; the key under HKEY_LOCAL_MACHINE\SOFTWARE inherits
// read access for every local user. /INSTALL therefore gives it an access list of its own.

#include <windows.h>

#include <vector>

namespace svcw::windows {

// What restrictSettingsKey sets on the key: the access list (SYSTEM and Administrators, full
// control each, inherited by subkeys), and which parts of the key's security it replaces: the
// access list, protected from the entries of the keys above. Kept apart so that a test can read
// what is asked for where Wine does not report it back (the protection).
struct SettingsKeySecurity {
    std::vector<DWORD> acl;  // an ACL, DWORD-aligned
    SECURITY_INFORMATION parts = 0;
};
SettingsKeySecurity settingsKeySecurity();

// Creates the settings key (32-bit view) when missing and sets settingsKeySecurity() on it.
// The service (LocalSystem) and the configuration dialog (run by an administrator) keep their
// access; a plain user's token is refused. Throws std::runtime_error ("failing operation: key:
// system's text").
void restrictSettingsKey();

}  // namespace svcw::windows
