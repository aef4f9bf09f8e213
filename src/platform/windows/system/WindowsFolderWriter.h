#pragma once

// Whole files replaced at once in a folder on Windows: a new temporary file beside the file
// (CREATE_NEW, a name of this process's own), the bytes, then MoveFileExW over the name
// (MOVEFILE_REPLACE_EXISTING). A reader such as windows_exporter's textfile collector, which
// reads "*.prom", sees the old file or the new one.

#include "service/ServicePorts.h"

namespace svcw::windows {

class WindowsFolderWriter final : public FolderWriter {
  public:
    void replaceFile(const std::string& folder, const std::string& name,
                     const std::string& bytes) override;
    std::string whyNotWritable(const std::string& folder) override;
};

}  // namespace svcw::windows
