/*
 * Keeps a process-wide table of interface descriptions by name, with one mutex guarding each
 * access. Registering a name again replaces its description, and removing an unknown name does
 * nothing.
 */
#include "recall/InvokeRegistry.h"

#include <map>
#include <mutex>

namespace svcw {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, SoapInterfaceInfo, std::less<>> interfaces;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

void RegisterSoapInterface(SoapInterfaceInfo info) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // The key is copied first, since info is moved from in the next statement.
    std::string key = info.name;
    r.interfaces.insert_or_assign(std::move(key), std::move(info));
}

void UnregisterSoapInterface(std::string_view name) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    if (auto it = r.interfaces.find(name); it != r.interfaces.end()) r.interfaces.erase(it);
}

std::optional<SoapInterfaceInfo> FindSoapInterface(std::string_view name) {
    auto& r = registry();
    std::lock_guard guard(r.lock);
    // Returns a copy, which stays valid after the entry is replaced or removed.
    if (auto it = r.interfaces.find(name); it != r.interfaces.end()) return it->second;
    return std::nullopt;
}

}  // namespace svcw
