/*
 * Passes the data module's log text to log_, as a plain message or with a prefix.
 */
#include "data/udmSvTavro.h"
#include "util/ActivityLog.h"

namespace svcw {

void TdmSvTavro::GravaMensagemLog(const std::string& pMensagem) {
    log_.write(pMensagem);
}

void TdmSvTavro::logCapturedMessage(std::string_view prefix, std::string_view message) {
    log_.writeCaptured(prefix, message);
}

}  // namespace svcw
