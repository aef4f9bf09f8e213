/*
 * Replaces the settings key's inherited access with an explicit list of two entries.
 * settingsKeySecurity builds that list in memory, and restrictSettingsKey opens or creates the key
 * and applies it. A system call that fails ends in fail, which throws with the operation, the key
 * and the system's text.
 */
#include "platform/windows/registry/SettingsKeyAccess.h"

#include <windows.h>
// After windows.h.
#include <aclapi.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "config/RegStorage.h"
#include "platform/windows/system/UniqueHKey.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {

namespace {

[[noreturn]] void fail(const char* operation, DWORD code) {
    throw std::runtime_error(std::string(operation) + ": " + std::string(kRegRoot) + "\\" +
                             std::string(kSettingsKey) + ": " + systemMessage(code));
}

// The buffer starts at the largest size a SID can have and is cut to the real length, because
// settingsKeySecurity adds up these sizes.
std::vector<BYTE> wellKnownSid(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) {
        fail("CreateWellKnownSid", ::GetLastError());
    }
    sid.resize(size);
    return sid;
}

}  // namespace

SettingsKeySecurity settingsKeySecurity() {
    std::vector<BYTE> system = wellKnownSid(WinLocalSystemSid);
    std::vector<BYTE> administrators = wellKnownSid(WinBuiltinAdministratorsSid);
    // Each ACE holds its SID in place of its last DWORD (SidStart).
    const DWORD aceSize = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    // With a 12-byte SYSTEM SID and a 16-byte Administrators SID this is 8 + 2 * 8 + 12 + 16 = 52
    // bytes.
    const DWORD aclSize =
        static_cast<DWORD>(sizeof(ACL) + 2 * aceSize + system.size() + administrators.size());
    SettingsKeySecurity security;
    // Rounds up to whole DWORDs: 52 bytes take 13, 53 would take 14.
    security.acl.resize((aclSize + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* acl = reinterpret_cast<PACL>(security.acl.data());
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION)) fail("InitializeAcl", ::GetLastError());
    for (std::vector<BYTE>* sid : {&system, &administrators}) {
        if (!::AddAccessAllowedAceEx(acl, ACL_REVISION, CONTAINER_INHERIT_ACE, KEY_ALL_ACCESS,
                                     sid->data())) {
            fail("AddAccessAllowedAceEx", ::GetLastError());
        }
    }
    // Protected: the entries the key inherited from SOFTWARE (Users: read) are dropped.
    security.parts = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
    return security;
}

void restrictSettingsKey() {
    UniqueHKey key;
    // An existing key is opened with its values untouched. WRITE_DAC is the right that replacing
    // the access list needs.
    const LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, toWide(kSettingsKey).c_str(), 0,
                                         nullptr, REG_OPTION_NON_VOLATILE,
                                         WRITE_DAC | KEY_WOW64_32KEY, nullptr, key.out(), nullptr);
    if (rc != ERROR_SUCCESS) fail("RegCreateKeyExW", static_cast<DWORD>(rc));
    SettingsKeySecurity security = settingsKeySecurity();
    // Owner, group and audit list are null because parts selects the access list alone.
    const DWORD error =
        ::SetSecurityInfo(key.get(), SE_REGISTRY_KEY, security.parts, nullptr, nullptr,
                          reinterpret_cast<PACL>(security.acl.data()), nullptr);
    if (error != ERROR_SUCCESS) fail("SetSecurityInfo", error);
}

}  // namespace svcw::windows
