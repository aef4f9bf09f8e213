// Reads back, from outside, what SvcWSTavro.exe gives a Windows administrator:
//   AdminProbe.exe event SOURCE ID TEXT   the text Event Viewer shows for an event of SOURCE
//                                         with that id and TEXT as its insertion string, in
//                                         brackets (so a line end after it shows): the source's
//                                         registered EventMessageFile, expanded, loaded,
//                                         FormatMessageW
//   AdminProbe.exe version FILE           the file's version resource: "fixed a.b.c.d" and
//                                         "Name=value" for each string of its translation
//   AdminProbe.exe manifest FILE          the file's application manifest (resource 1)
//   AdminProbe.exe acl                    the settings key's (32-bit view) access list:
//                                         "protected" when nothing is inherited, then one line
//                                         per entry: "allow|deny SID 0xMASK flags"
//   AdminProbe.exe access                 whether this process's token, and the same token with
//                                         Administrators for deny only (a plain user's), may
//                                         read the settings key: AccessCheck and RegOpenKeyExW
//                                         while impersonating each
// Text is printed as UTF-8. Exit status 0, or 1 with the failing call on standard error.
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Converts in two calls, the first only to learn the byte count. The length is passed explicitly,
// so no terminating null is counted. Empty text returns early because the API treats a zero length
// as an error.
std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                          nullptr, nullptr);
    return out;
}

// Written by length and not as a format, so percent signs and null bytes in a message or manifest
// come out as they are.
void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Returns the exit status, so a caller can report and leave in one statement. The code comes as an
// argument, read before the printing can change the thread's last error.
int failed(const char* call, DWORD code) {
    std::fprintf(stderr, "%s failed: %lu\n", call, code);
    return 1;
}

// For memory that Windows allocates on the caller's behalf and expects back through LocalFree: the
// formatted message, the security descriptor and the SID texts.
struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreeDeleter>;

// HKEY, HANDLE and HMODULE are pointer types, so unique_ptr can hold them and close them on each
// early return.
struct CloseKey {
    void operator()(HKEY k) const { ::RegCloseKey(k); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, CloseKey>;

struct CloseHandleDeleter {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using HandlePtr = std::unique_ptr<std::remove_pointer_t<HANDLE>, CloseHandleDeleter>;

// Resource pointers lead into the mapped module, so the owner must outlive their use.
struct FreeModule {
    void operator()(HMODULE m) const { ::FreeLibrary(m); }
};
using ModulePtr = std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule>;

// Relative to HKEY_LOCAL_MACHINE. The path does not name the 32-bit view: each open must add
// KEY_WOW64_32KEY, or a 64-bit build would look at another key.
constexpr const wchar_t* kSettingsKey = L"Software\\ZRM\\WSTavro";

// Follows the path Event Viewer takes from source name to text. A break at any step, such as a
// missing registration, a wrong path or an unknown id, ends with the name of the call that failed.
int event(const std::wstring& source, DWORD id, const std::wstring& text) {
    const std::wstring keyName =
        L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
    wchar_t file[MAX_PATH * 2] = {};
    // Counted in bytes, not characters, as the registry call expects.
    DWORD size = sizeof file;
    // Accepts only a value stored as REG_EXPAND_SZ and reads it with its %variables% intact; they
    // are expanded in the next step.
    LSTATUS rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, keyName.c_str(), L"EventMessageFile",
                                RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, file, &size);
    if (rc != ERROR_SUCCESS) return failed("RegGetValueW EventMessageFile", static_cast<DWORD>(rc));
    wchar_t expanded[MAX_PATH * 2] = {};
    if (::ExpandEnvironmentStringsW(file, expanded, MAX_PATH * 2) == 0) {
        return failed("ExpandEnvironmentStringsW", ::GetLastError());
    }
    // Mapped as data only: none of the file's code runs, and its bitness need not match this
    // program's.
    ModulePtr module(::LoadLibraryExW(expanded, nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return failed("LoadLibraryExW", ::GetLastError());
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the insertion strings come from an array of pointer-sized
    // values, not a va_list. This one stands for %1, so a message that refers to %2 would read
    // past the array.
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(text.c_str())};
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a new buffer's address through the
    // buffer parameter, hence the address of a pointer cast to a pointer to text.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                         FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                     module.get(), id, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                     reinterpret_cast<va_list*>(args));
    const LocalPtr<wchar_t> owner(buffer);
    if (n == 0) return failed("FormatMessageW", ::GetLastError());
    std::string shown = "[";  // (built in steps: GCC 12 warns falsely on "[" + text)
    shown += utf8(std::wstring(buffer, n));
    shown += "]";
    print(shown);
    return 0;
}

// Loads the whole version resource into one block and queries it by path. The pointers
// VerQueryValueW gives back lead into that block, so they are not freed and hold only while data
// lives.
int version(const std::wstring& file) {
    // Required by the call, which merely sets it to zero; nothing uses it.
    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0) return failed("GetFileVersionInfoSizeW", ::GetLastError());
    std::vector<BYTE> data(size);
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, data.data())) {
        return failed("GetFileVersionInfoW", ::GetLastError());
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        return failed("VerQueryValueW fixed", ::GetLastError());
    }
    print("fixed " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
          std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
          std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
          std::to_string(LOWORD(fixed->dwFileVersionLS)));
    // The layout of one entry in the resource's translation table. The table may hold several; the
    // strings of the first are printed.
    struct Translation {
        WORD language;
        WORD codePage;
    }* translation = nullptr;
    // The length is in bytes here, and a table shorter than one entry must not be read.
    if (!::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                          reinterpret_cast<void**>(&translation), &length) ||
        length < sizeof(Translation)) {
        return failed("VerQueryValueW Translation", ::GetLastError());
    }
    wchar_t block[64];
    // The string table is named by language and code page as eight hex digits: 0x0409 and 0x04b0
    // give \StringFileInfo\040904b0\. The zero padding is needed for the name to match.
    std::swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language,
                  translation->codePage);
    for (const wchar_t* name : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName",
                                L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        wchar_t* value = nullptr;
        // A string the file does not carry is left out of the output and is not a failure.
        if (::VerQueryValueW(data.data(), (std::wstring(block) + name).c_str(),
                             reinterpret_cast<void**>(&value), &length) &&
            value != nullptr) {
            print(utf8(name) + "=" + utf8(value));
        }
    }
    return 0;
}

int manifest(const std::wstring& file) {
    ModulePtr module(::LoadLibraryExW(file.c_str(), nullptr,
                                      LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    if (!module) return failed("LoadLibraryExW", ::GetLastError());
    HRSRC found = ::FindResourceW(module.get(), MAKEINTRESOURCEW(1), RT_MANIFEST);
    if (found == nullptr) return failed("FindResourceW", ::GetLastError());
    // Despite its type, the result needs no release: the bytes belong to the module and go away
    // with it.
    HGLOBAL loaded = ::LoadResource(module.get(), found);
    const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr) return failed("LoadResource", ::GetLastError());
    // The resource has no terminating null, so its size sets the end. The string copies the bytes
    // while the module is still loaded.
    print(std::string(static_cast<const char*>(bytes), ::SizeofResource(module.get(), found)));
    return 0;
}

// The settings key's security descriptor (owner, group and access list); nullptr on failure.
LocalPtr<void> settingsKeySecurity(PACL* dacl) {
    // The list handed back through dacl is part of the descriptor returned, not a copy: the caller
    // must keep the descriptor for as long as it reads the list. On failure the call has already
    // been reported, so callers just return 1.
    HKEY raw = nullptr;
    LSTATUS rc =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, READ_CONTROL | KEY_WOW64_32KEY, &raw);
    if (rc != ERROR_SUCCESS) {
        failed("RegOpenKeyExW READ_CONTROL", static_cast<DWORD>(rc));
        return nullptr;
    }
    const KeyPtr key(raw);
    PSECURITY_DESCRIPTOR sd = nullptr;
    // READ_CONTROL on the key is enough for these three parts; the audit list, which needs more,
    // is not asked for.
    const DWORD error = ::GetSecurityInfo(
        key.get(), SE_REGISTRY_KEY,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        nullptr, nullptr, dacl, nullptr, &sd);
    if (error != ERROR_SUCCESS) {
        failed("GetSecurityInfo", error);
        return nullptr;
    }
    return LocalPtr<void>(sd);
}

int acl() {
    PACL dacl = nullptr;
    const LocalPtr<void> sd = settingsKeySecurity(&dacl);
    if (!sd) return 1;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // The protected bit means entries of the parent key are not passed down to this one.
    if (::GetSecurityDescriptorControl(sd.get(), &control, &revision) &&
        (control & SE_DACL_PROTECTED) != 0) {
        print("protected");
    }
    // No list at all grants everyone everything, whereas a list with no entries grants nothing.
    // The second prints no entry lines, so the two cannot be confused.
    if (dacl == nullptr) {
        print("no access list (everyone has full access)");
        return 0;
    }
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) return failed("GetAce", ::GetLastError());
        const auto* header = static_cast<ACE_HEADER*>(ace);
        const char* kind = header->AceType == ACCESS_ALLOWED_ACE_TYPE  ? "allow"
                           : header->AceType == ACCESS_DENIED_ACE_TYPE ? "deny"
                                                                       : "other";
        // Allowed and denied entries share one layout.
        auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        wchar_t* sidText = nullptr;
        // The SID is stored in place at the end of the entry and varies in length; SidStart is
        // just its first part, so its address is the SID's.
        if (!::ConvertSidToStringSidW(&entry->SidStart, &sidText)) {
            return failed("ConvertSidToStringSidW", ::GetLastError());
        }
        const LocalPtr<wchar_t> sidOwner(sidText);
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%08lx", entry->Mask);
        std::string flags;
        // Each word brings its own leading space, so an entry without flags ends right after the
        // mask.
        if (header->AceFlags & CONTAINER_INHERIT_ACE) flags += " container_inherit";
        if (header->AceFlags & OBJECT_INHERIT_ACE) flags += " object_inherit";
        if (header->AceFlags & INHERITED_ACE) flags += " inherited";
        print(std::string(kind) + " " + utf8(sidText) + " " + mask + flags);
    }
    return 0;
}

// "granted" or "denied" for KEY_READ on the settings key, by AccessCheck and by opening it
// while impersonating the token.
void tryToken(const std::string& who, HANDLE primary, PSECURITY_DESCRIPTOR sd) {
    // Both AccessCheck and SetThreadToken want an impersonation token, and the process and
    // restricted tokens are primary ones, hence the duplicate.
    HANDLE raw = nullptr;
    if (!::DuplicateToken(primary, SecurityImpersonation, &raw)) {
        print(who + " check: DuplicateToken failed " + std::to_string(::GetLastError()));
        return;
    }
    const HandlePtr impersonation(raw);
    // Tells AccessCheck what generic read, write, execute and all mean for a registry key, in case
    // entries of the list use them.
    GENERIC_MAPPING mapping{KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    // Two answers: the return value says whether the check could be made, status whether access is
    // granted.
    if (!::AccessCheck(sd, impersonation.get(), KEY_READ, &mapping, &privileges, &privilegesSize,
                       &granted, &status)) {
        print(who + " check: AccessCheck failed " + std::to_string(::GetLastError()));
    } else {
        print(who + " check: " + (status ? "granted" : "denied"));
    }
    // A null thread means the calling one. From here the thread acts as the token until
    // RevertToSelf, so no return may come between them, or later work would run under the wrong
    // identity.
    if (!::SetThreadToken(nullptr, impersonation.get())) {
        print(who + " open: SetThreadToken failed " + std::to_string(::GetLastError()));
        return;
    }
    HKEY key = nullptr;
    const LSTATUS rc =
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ | KEY_WOW64_32KEY, &key);
    ::RevertToSelf();
    if (rc == ERROR_SUCCESS) {
        ::RegCloseKey(key);
        print(who + " open: granted");
    } else {
        // The reason is printed with its code, since a missing key also ends here and is not a
        // refusal.
        print(who + " open: denied " + std::to_string(rc));
    }
}

// Reads the descriptor once, under the process's own identity, and tries both tokens against it,
// so the two results differ only by the token.
int access() {
    PACL dacl = nullptr;
    const LocalPtr<void> sd = settingsKeySecurity(&dacl);
    if (!sd) return 1;
    HANDLE raw = nullptr;
    // Duplicating is needed twice: for the impersonation copy and for deriving the restricted
    // token.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &raw)) {
        return failed("OpenProcessToken", ::GetLastError());
    }
    const HandlePtr process(raw);
    tryToken("administrator", process.get(), sd.get());

    // The same user without the Administrators group: what a plain user's token holds.
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof administrators;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        return failed("CreateWellKnownSid", ::GetLastError());
    }
    // Listed as a SID to disable, the group stays in the token for deny entries only: an entry
    // that refuses Administrators still applies, one that allows them no longer helps.
    SID_AND_ATTRIBUTES disable{administrators, 0};
    HANDLE restricted = nullptr;
    // The zero counts and flags remove no privileges and add no restricting SIDs, so the group is
    // the only difference requested.
    if (!::CreateRestrictedToken(process.get(), 0, 1, &disable, 0, nullptr, 0, nullptr,
                                 &restricted)) {
        return failed("CreateRestrictedToken", ::GetLastError());
    }
    const HandlePtr plain(restricted);
    tryToken("plain user", plain.get(), sd.get());
    return 0;
}

}  // namespace

// Takes wide arguments, so source names, texts and paths outside the ANSI code page arrive intact.
// Commands with operands need the exact count; event, for example, needs argc 5. A mismatch falls
// through to the usage text and status 2, apart from the 1 of a failed call.
int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"event" && argc == 5) {
        return event(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), argv[4]);
    }
    if (command == L"version" && argc == 3) return version(argv[2]);
    if (command == L"manifest" && argc == 3) return manifest(argv[2]);
    if (command == L"acl") return acl();
    if (command == L"access") return access();
    std::fputs(
        "usage: AdminProbe.exe event SOURCE ID TEXT | version FILE | manifest FILE | acl | "
        "access\n",
        stderr);
    return 2;
}
