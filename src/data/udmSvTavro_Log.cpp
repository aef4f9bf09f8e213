#include "data/udmSvTavro.h"
#include "util/Platform.h"
#include "util/UFuncoes.h"

namespace svcw {

void TdmSvTavro::GravaMensagemLog(const std::string& pMensagem) {
    if (!LogAtivo) return;
    std::string line = logTimestampText(clock().now()) + ": " + pMensagem;
    GravaArquivoLog(DirLog, line);
}

}  // namespace svcw
