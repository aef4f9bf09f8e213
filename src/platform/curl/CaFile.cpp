// Reading the CAFile setting's bundle, the same for every trust store.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TrustStore.h"
#include "recall/HttpPort.h"

namespace svcw::curl {

std::string readCaFile(const std::string& caFile) {
    // A UTF-8 path: the wide-character path on Windows, the same bytes elsewhere.
    std::ifstream in(std::filesystem::path(std::u8string(caFile.begin(), caFile.end())),
                     std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    if (bytes.str().empty()) throwBadCaFile(caFile, "missing, unreadable or empty");
    return std::move(bytes).str();
}

void throwBadCaFile(const std::string& caFile, const std::string& reason) {
    throw HttpLayerError(CURLE_SSL_CACERT_BADFILE,
                         "reading the CA file: " + caFile + ": " + reason);
}

}  // namespace svcw::curl
