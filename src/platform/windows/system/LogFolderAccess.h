#pragma once

// Who may write the log folder. The service writes there as LocalSystem; a folder that other
// users may write lets them plant a link under the log's name (which the log writer refuses,
// losing the lines), so /INSTALL makes a missing log folder with an access list of its own and
// /CHECK warns about one that users may write.

#include <optional>
#include <string>

namespace svcw::windows {

// The access list of a folder /INSTALL makes, in SDDL: SYSTEM and Administrators, full control
// each, inherited by files and subfolders, nothing inherited from above; owned by
// Administrators (kept as the installing user's default where that cannot be set).
inline constexpr const wchar_t* kLogFolderSddl = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
inline constexpr const wchar_t* kLogFolderSddlDefaultOwner = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Makes the folder (its last part; the one above must exist) with that list when it is
// missing; an existing folder is left as it is. False when it is missing and cannot be made.
bool createLogFolder(const std::string& folder);

// Who other than SYSTEM, Administrators and TrustedInstaller may write into, or change the
// access list of, what the security descriptor (SDDL) guards, as "name: write, ..."; nullopt
// when no one. The owner counts too (it may always change the list).
std::optional<std::string> otherWritersOfSddl(const std::wstring& sddl);

// The same for a folder on disk; nullopt also when its access list cannot be read.
std::optional<std::string> otherWritersOfFolder(const std::string& folder);

}  // namespace svcw::windows
