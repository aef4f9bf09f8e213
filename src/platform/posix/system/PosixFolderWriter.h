#pragma once

// Whole files replaced at once in a folder on Linux: mkostemp beside the file (a name of its
// own, never an existing file or link), the bytes, mode 0644 so a collector running as another
// user reads it, then rename over the name. No fsync: the file is written again every cycle,
// and a reader sees the old file or the new one either way.

#include "service/ServicePorts.h"

namespace svcw::posix {

class PosixFolderWriter final : public FolderWriter {
  public:
    void replaceFile(const std::string& folder, const std::string& name,
                     const std::string& bytes) override;
    std::string whyNotWritable(const std::string& folder) override;
};

}  // namespace svcw::posix
