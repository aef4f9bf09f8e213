#pragma once

// What the recall query needs from the data module, and no more: the activity log and the
// statements of its auxiliary dataset. The data module implements it and hands itself to the
// query it owns, so the recall folder knows nothing of the data folder and the dependency runs
// one way (data -> recall).

#include <string>
#include <vector>

namespace svcw {

class RecallDataPort {
  public:
    // Writes one activity-log entry (TdmSvTavro::GravaMensagemLog).
    virtual void GravaMensagemLog(const std::string& pMensagem) = 0;
    // Runs one statement on the auxiliary dataset (sdsAux) with its values bound as text, in
    // order; the dataset is closed again whether or not the statement raised.
    virtual void ExecutaAux(const std::string& pSql, std::vector<std::string> pParams) = 0;

  protected:
    ~RecallDataPort() = default;
};

}  // namespace svcw
