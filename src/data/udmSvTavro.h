#pragma once

// The data module: owner of the database connection, its two datasets, the recall query
// object and the activity-log settings. One instance lives for the whole process (dmSvTavro).

#include <string>

namespace svcw {

class TdmSvTavro {
public:
    // Activity log: full path of the log file and the log switch, both set by the service start.
    std::string DirLog;
    bool LogAtivo = false;

    // Writes one time-stamped entry when the switch is on; loses it silently on failure.
    // Only a log path that is too long throws (EInOutError).
    void GravaMensagemLog(const std::string& pMensagem);
};

// The single instance, created at process start.
extern TdmSvTavro* dmSvTavro;

}  // namespace svcw
