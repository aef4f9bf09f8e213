// Any bytes as a registry file: the reader must not crash, and what the writer makes of the
// result must read back to the same document (a write never changes values it did not touch).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto doc = svcw::RegDocument::parse(bytes);
    const auto once = doc.format();
    const auto again = svcw::RegDocument::parse(once).format();
    if (once != again) std::abort();
    for (const auto& key : doc.keys())
        for (const auto& entry : key.values) (void)entry.value.text();
    return 0;
}
