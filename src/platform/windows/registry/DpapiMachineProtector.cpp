#include <windows.h>
// After windows.h.
#include <dpapi.h>

#include <memory>
#include <stdexcept>

#include "platform/windows/registry/WindowsRegistry.h"
#include "platform/windows/system/WideText.h"

namespace svcw::windows {
namespace {

// The output blob of the data-protection functions, freed with LocalFree (wiped first: it may
// hold the password).
struct BlobOwner {
    DATA_BLOB blob{};
    BlobOwner() = default;
    BlobOwner(const BlobOwner&) = delete;
    BlobOwner& operator=(const BlobOwner&) = delete;
    ~BlobOwner() {
        if (blob.pbData != nullptr) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
    std::vector<std::uint8_t> bytes() const {
        return std::vector<std::uint8_t>(blob.pbData, blob.pbData + blob.cbData);
    }
};

DATA_BLOB input(std::span<const std::uint8_t> bytes) {
    // The empty password is protected too; some implementations refuse a null pointer even
    // with a length of zero.
    static BYTE none = 0;
    return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                     bytes.empty() ? &none : const_cast<BYTE*>(bytes.data())};
}

}  // namespace

std::vector<std::uint8_t> DpapiMachineProtector::protect(std::span<const std::uint8_t> plain) {
    DATA_BLOB in = input(plain);
    BlobOwner out;
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                            CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        throw std::runtime_error("CryptProtectData: " + systemMessage(::GetLastError()));
    return out.bytes();
}

std::optional<std::vector<std::uint8_t>> DpapiMachineProtector::unprotect(
    std::span<const std::uint8_t> blob) const noexcept {
    try {
        DATA_BLOB in = input(blob);
        BlobOwner out;
        if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                  CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
            return std::nullopt;
        return out.bytes();
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace svcw::windows
