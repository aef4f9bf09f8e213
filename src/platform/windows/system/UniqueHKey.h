#pragma once

// The one owner of an open registry key: closes it once, never throws.

#include <windows.h>

namespace svcw::windows {

class UniqueHKey {
  public:
    UniqueHKey() = default;
    ~UniqueHKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    UniqueHKey(const UniqueHKey&) = delete;
    UniqueHKey& operator=(const UniqueHKey&) = delete;
    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace svcw::windows
