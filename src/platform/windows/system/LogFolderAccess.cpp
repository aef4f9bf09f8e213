/*
 * Creates the log folder with a fixed access list and reports which accounts could write to a
 * folder. Both reporting functions first obtain a security descriptor, one parsed from SDDL text
 * and the other read from disk, and hand it to the same walk over owner and access list, so a list
 * can be examined without a folder. Every descriptor, SID and string that Windows allocates here
 * is held by a LocalBuffer, which must outlive the raw pointers into it.
 */
#include "platform/windows/system/LogFolderAccess.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/windows/system/WideText.h"

namespace svcw::windows {

namespace {

// Takes void* so that one owner type serves descriptors, SIDs and strings, all of which these
// calls allocate with LocalAlloc.
struct LocalFree_ {
    void operator()(void* p) const { ::LocalFree(p); }
};
using LocalBuffer = std::unique_ptr<void, LocalFree_>;

// Rights that let a trustee put or replace a file in a folder, or take the folder over.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_DATA |
                                     FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Compares SIDs and not account names, because names such as Administrators differ between Windows
// display languages.
bool trusted(PSID sid) {
    return ::IsWellKnownSid(sid, WinLocalSystemSid) ||
           ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           ::IsWellKnownSid(sid, WinCreatorOwnerSid) ||  // stands for a file's creator
           [&] {
               // NT SERVICE\TrustedInstaller
               LocalBuffer ti;
               PSID raw = nullptr;
               if (!::ConvertStringSidToSidW(
                       L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", &raw))
                   return false;
               ti.reset(raw);
               return ::EqualSid(sid, raw) != 0;
           }();
}

// A SID that resolves to no account, such as a deleted user's, is shown in its S-1-... form, and
// as "?" when even that conversion fails.
std::string nameOf(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = static_cast<DWORD>(std::size(name));
    DWORD domainLength = static_cast<DWORD>(std::size(domain));
    SID_NAME_USE use{};
    if (::LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        // An empty domain gets no backslash, so the world SID reads "Everyone" and not
        // "\Everyone".
        return (domainLength > 0 ? toUtf8(domain) + "\\" : std::string()) + toUtf8(name);
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return "?";
    const LocalBuffer owned(text);
    return toUtf8(text);
}

std::optional<std::string> otherWriters(PSECURITY_DESCRIPTOR sd) {
    std::vector<std::string> writers;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (::GetSecurityDescriptorOwner(sd, &owner, &defaulted) && owner != nullptr &&
        !trusted(owner)) {
        writers.push_back(nameOf(owner) + ": owner");
    }
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return std::nullopt;
    // A missing or null list grants everyone full access, unlike a present list with zero entries,
    // which grants nothing and passes through the loop without adding anyone.
    if (!present || dacl == nullptr) {
        writers.push_back("Everyone: no access list at all");
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            void* ace = nullptr;
            if (!::GetAce(dacl, i, &ace)) continue;
            const auto* header = static_cast<ACE_HEADER*>(ace);
            // The cast below relies on this entry type's layout. Deny entries are passed over as
            // well, so they take nobody off the result.
            if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
            // An entry only for what is created inside applies to the files, not the folder.
            if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            // SidStart is only the first DWORD of the SID; the rest follows it in the entry's
            // memory, so the SID must be used in place and not copied as a field.
            PSID sid = &allowed->SidStart;
            // One matching bit is enough: an entry granting just FILE_ADD_FILE is listed, one
            // granting just read and execute is not.
            if ((allowed->Mask & kWriteRights) == 0 || trusted(sid)) continue;
            writers.push_back(nameOf(sid) + ": write");
        }
    }
    if (writers.empty()) return std::nullopt;
    std::string text;
    // An account can appear twice, as in "PC\ann: owner, PC\ann: write", when it owns the folder
    // and also has an entry.
    for (const std::string& w : writers) text += (text.empty() ? "" : ", ") + w;
    return text;
}

}  // namespace

bool createLogFolder(const std::string& folder) {
    const std::wstring name = toWide(folder);
    if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    for (const wchar_t* sddl : {kLogFolderSddl, kLogFolderSddlDefaultOwner}) {
        PSECURITY_DESCRIPTOR raw = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw,
                                                                    nullptr)) {
            return false;
        }
        // Must stay alive across CreateDirectoryW, since sa points at the same memory; it is freed
        // at the end of each pass.
        const LocalBuffer sd(raw);
        SECURITY_ATTRIBUTES sa{sizeof sa, raw, FALSE};
        if (::CreateDirectoryW(name.c_str(), &sa)) return true;
        const DWORD error = ::GetLastError();
        // Something else made the folder after the check above, which counts as already existing.
        if (error == ERROR_ALREADY_EXISTS) return true;
        // Only a refused owner is worth the second pass, whose list names no owner; other errors
        // would just repeat.
        if (error != ERROR_INVALID_OWNER) return false;
    }
    return false;
}

std::optional<std::string> otherWritersOfSddl(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw,
                                                                nullptr)) {
        return std::nullopt;
    }
    const LocalBuffer sd(raw);
    return otherWriters(raw);
}

std::optional<std::string> otherWritersOfFolder(const std::string& folder) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (::GetNamedSecurityInfoW(toWide(folder).c_str(), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &raw) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The descriptor is the one allocation to free; the owner and list found inside it are
    // pointers into this block.
    const LocalBuffer sd(raw);
    return otherWriters(raw);
}

}  // namespace svcw::windows
