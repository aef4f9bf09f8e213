#include "data/udmSvTavro.h"
#include "util/ActivityLog.h"

namespace svcw {

void TdmSvTavro::GravaMensagemLog(const std::string& pMensagem) {
    if (!LogAtivo) return;
    std::string line = logTimestampText(log_.locale(), log_.clock().now()) + ": " + pMensagem;
    log_.write(DirLog, line);
}

}  // namespace svcw
