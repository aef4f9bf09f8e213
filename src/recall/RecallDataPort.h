#pragma once

// What the recall cycle needs from the database, shaped by what the cycle does: read the
// pending requests, replace a chassis's campaigns, mark its requests, and write the activity
// log. The data module implements it and keeps every statement; the recall query writes its
// result through it, so the recall folder knows nothing of the data folder and the dependency
// runs one way (data -> recall).

#include <functional>
#include <string>
#include <string_view>

namespace svcw {

// A pending row of INT_CHAMADA_RECALL, each column read as text (NULL as the empty text).
struct PendingRequest {
    std::string numeroDn;
    std::string chaveAcesso;
    std::string numOpcao;
    std::string chassi;
};

// A campaign row of INT_RECALL_VEICULO; an empty status leaves the STATUS column out.
struct CampaignRow {
    std::string campanha;
    std::string descrCampanha;
    std::string status;
};

class RecallDataPort {
  public:
    // Writes one activity-log entry (TdmSvTavro::GravaMensagemLog).
    virtual void GravaMensagemLog(const std::string& pMensagem) = 0;
    // The same entry for a captured SOAP message after prefix: the message's bytes as they came
    // over the wire, which the log reads in its code page, so that the line holds the bytes of
    // the wire. The message may be long (a whole answer): it is not copied whole.
    virtual void logCapturedMessage(std::string_view prefix, std::string_view message) {
        GravaMensagemLog(std::string(prefix) + std::string(message));
    }

    // Hands the pending requests to take one by one, in the order the database returns them,
    // until take returns true or none is left. The select is closed again before this returns,
    // whether or not it raised.
    virtual void readPendingRequests(const std::function<bool(const PendingRequest&)>& take) = 0;

    // Replacing a chassis's campaigns: the delete of its rows, then one insert per campaign.
    // Each statement takes effect at once.
    virtual void deleteCampaigns(const std::string& chassi) = 0;
    virtual void insertCampaign(const std::string& chassi, const CampaignRow& row) = 0;

    // Writes the flag into every request of the chassis, pending or not.
    virtual void markRequests(const std::string& chassi, const std::string& flag) = 0;

  protected:
    ~RecallDataPort() = default;
};

}  // namespace svcw
