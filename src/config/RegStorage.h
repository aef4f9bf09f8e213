#pragma once

// The settings store: storage objects over one registry key each. The service object owns two
// of them, MRegistro (the settings key) and MRegDesc (the service's own key). The keys live in
// the Windows registry (32-bit view) or, on Linux, in the registry file (RegFileKeys.h), where
// every write is a locked read-modify-write of the whole file that lands atomically. Reads never
// fail and never create anything.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/RegFile.h"

namespace svcw {

inline constexpr std::string_view kRegRoot = "HKEY_LOCAL_MACHINE";
inline constexpr std::string_view kSettingsKey = "Software\\ZRM\\WSTavro";
inline constexpr std::string_view kServiceKey = "System\\CurrentControlSet\\Services\\SrvTavro";
// The value that holds the protected database password.
inline constexpr std::string_view kSenhaValueName = "Senha";

// A failed write. what() is the system's fixed text:
//   Unable to create key '<key path>'
//   Unable to open key "HKEY_LOCAL_MACHINE\<key path>" for write
class ERegistryError : public std::runtime_error {
  public:
    explicit ERegistryError(const std::string& text, std::string reason = {})
        : std::runtime_error(text), reason_(std::move(reason)) {}
    // What failed underneath ("failing operation: object: reason"), for the log; may be empty.
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// A write that failed at the registry: the key could not be created, or could not be opened for
// writing (or the value not set). what() says what failed underneath.
class RegistryWriteError : public std::runtime_error {
  public:
    enum class Step { CreateKey, OpenForWrite };
    RegistryWriteError(Step failedStep, const std::string& reason)
        : std::runtime_error(reason), step(failedStep) {}
    Step step;
};

// Port: the keys and values under HKEY_LOCAL_MACHINE. Key paths come without the hive (e.g.
// kSettingsKey); key and value names compare without regard to case.
class RegistryKeys {
  public:
    virtual ~RegistryKeys() = default;
    // nullopt when the key or the value is missing or cannot be read. Never throws.
    virtual std::optional<RegValue> read(std::string_view key,
                                         std::string_view name) const noexcept = 0;
    virtual bool keyExists(std::string_view key) const noexcept = 0;
    // Sets the value (replacing one of any type), creating the key and the keys above it when
    // missing. Throws RegistryWriteError.
    virtual void write(std::string_view key, std::string_view name, const RegValue& value) = 0;
    // Removes the key with everything below it; nothing happens when it does not exist. Throws
    // RegistryWriteError (OpenForWrite).
    virtual void deleteKey(std::string_view key) = 0;
};

// Port: the registry file on disk (Linux).
class RegistryFile {
  public:
    virtual ~RegistryFile() = default;
    // The file's bytes; nullopt when it is missing or cannot be read. Never throws, never
    // creates anything.
    virtual std::optional<std::string> load() const noexcept = 0;
    // Under an exclusive lock against every other writer (of any process): loads the current
    // bytes, calls edit with them, and when edit returns bytes replaces the file with them
    // atomically (a crash leaves the old or the new file, never a torn one). Throws
    // std::runtime_error ("failing operation: object: reason") when the folder or file cannot
    // be created, locked or replaced; the file is then unchanged. Exceptions of edit pass
    // through.
    using Edit = std::function<std::optional<std::string>(const std::optional<std::string>&)>;
    virtual void update(const Edit& edit) = 0;
};

// Port: protection of a secret with a key bound to this machine.
class SecretProtector {
  public:
    virtual ~SecretProtector() = default;
    // A fresh blob for every call (random nonce). Throws std::runtime_error when the machine key
    // cannot be had.
    virtual std::vector<std::uint8_t> protect(std::span<const std::uint8_t> plain) = 0;
    // nullopt when the blob does not open (other key, damaged, unknown version, no key).
    virtual std::optional<std::vector<std::uint8_t>> unprotect(
        std::span<const std::uint8_t> blob) const noexcept = 0;
};

struct RegistryPorts {
    std::shared_ptr<RegistryKeys> keys;
    std::shared_ptr<SecretProtector> secrets;  // may be null for a key without a password
};

class TRegStorage {
  public:
    // root: the key path without the hive, e.g. kSettingsKey. protectedValue: the name of
    // the value kept protected with ports.secrets (empty: none).
    TRegStorage(std::string root, RegistryPorts ports, std::string protectedValue = {});

    const std::string& Root() const { return root_; }

    // Text of a REG_SZ / REG_EXPAND_SZ value (as stored, nothing expanded); the default when the
    // file, key or value is missing or of another type. The protected value reads from its
    // REG_BINARY blob (empty when it does not open) or, as an earlier installation left it,
    // from REG_SZ.
    std::string ReadString(std::string_view name, std::string_view def) const noexcept;
    // Stores REG_SZ (the protected value: REG_BINARY blob), creating the key when missing.
    // Throws ERegistryError.
    void WriteString(std::string_view name, std::string_view value);
    // TRUE/YES/Y and FALSE/NO/N in any case, or an integer (decimal, $hex, 0xhex): non-zero is
    // true. Anything else, or a value of a numeric type, gives the default.
    bool ReadBoolean(std::string_view name, bool def) const noexcept;
    // WriteString of "TRUE" or "FALSE".
    void WriteBoolean(std::string_view name, bool value);

    // Typed access for values the four operations above do not cover (the service's
    // registration record). readValue never fails; writeValue and deleteKey throw
    // ERegistryError like WriteString.
    std::optional<RegValue> readValue(std::string_view name) const noexcept;
    void writeValue(std::string_view name, const RegValue& value);
    // Removes the key with everything below it; nothing happens when it does not exist.
    void deleteKey();
    bool keyExists() const noexcept;

  private:
    std::string openForWriteText() const;
    // The registry's failure as the storage's own error text.
    [[noreturn]] void rethrowAsStorageError(const RegistryWriteError& e) const;

    std::string root_;
    RegistryPorts ports_;
    std::string protected_;
};

// The two storage objects of the service, over the ports its process entry made (e.g.
// svcw::posix::makePosixRegistryPorts or svcw::windows::makeWindowsRegistryPorts).
TRegStorage makeMRegistro(const RegistryPorts& ports);  // settings key, "Senha" protected
TRegStorage makeMRegDesc(const RegistryPorts& ports);   // the service's own key

}  // namespace svcw
