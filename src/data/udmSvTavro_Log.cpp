#include "data/udmSvTavro.h"
#include "util/ActivityLog.h"

namespace svcw {

void TdmSvTavro::GravaMensagemLog(const std::string& pMensagem) {
    if (!LogAtivo) return;
    std::string line = logTimestampText(log_.locale(), log_.clock().now()) + ": " + pMensagem;
    log_.write(DirLog, line);
}

void TdmSvTavro::gravaMensagemLog(std::string_view prefix, std::string_view text) {
    if (!LogAtivo) return;
    const std::string stamp = logTimestampText(log_.locale(), log_.clock().now());
    log_.write(DirLog, {stamp, ": ", prefix, text});
}

}  // namespace svcw
