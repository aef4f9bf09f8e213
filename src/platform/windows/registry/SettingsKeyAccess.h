#pragma once

// The settings key's access list. The password in it is protected in machine scope (DPAPI), so
// whoever can read the value can open it; the key under HKEY_LOCAL_MACHINE\SOFTWARE inherits
// read access for every local user. /INSTALL therefore gives it an access list of its own.

namespace svcw::windows {

// Creates the settings key (32-bit view) when missing and sets its access list to SYSTEM and
// Administrators, full control each, inherited by subkeys, nothing inherited from the keys
// above. The service (LocalSystem) and the configuration dialog (run by an administrator) keep
// their access; a plain user's token is refused. Throws std::runtime_error ("failing operation:
// key: system's text").
void RestrictSettingsKey();

}  // namespace svcw::windows
