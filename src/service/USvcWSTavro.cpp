#include "service/USvcWSTavro.h"

#include <exception>

#include "service/SettingsValues.h"
#include "util/SettingsCatalogue.h"
#include "util/Text.h"
#include "util/UFuncoes.h"

namespace svcw {

void readServiceSettings(SettingsReader& settings, ServiceSettings& c) {
    c.Banco = readSetting(settings, setting::kBanco);
    HostAndDatabase place = splitHostAndDatabase(readSetting(settings, setting::kDatabase));
    c.Host = std::move(place.host);
    c.Database = std::move(place.database);
    c.Usuario = readSetting(settings, setting::kUsuario);
    c.Senha = readSetting(settings, setting::kSenha);
    c.DirLog =
        AcrescentaSeparador(readSetting(settings, setting::kDirLog), kPathSeparator) + kLogFileName;
    c.LogAtivo = readSetting(settings, setting::kLogAtivo);
    c.recall = readRecallSettings(settings);
    c.waitFaults = waitSettingFaults(settings);
    c.maxInFlightProblem = maxInFlightProblem(settings);
    c.waits = readDatabaseWaits(settings);
    c.health = readHealthSettings(settings, c.healthComplaint);
}

TSrvTavro::TSrvTavro(SettingsReader& settings, DataModuleMaker& dataModules, LogOutlets logOutlets,
                     TTimer& timer)
    : MRegistro(settings),
      tmrVerifica(timer),
      dataModules_(dataModules),
      logOutlets_(std::move(logOutlets)) {
    tmrVerifica.setEnabled(false);
    tmrVerifica.setInterval(kCleanCycleInterval);
    tmrVerifica.OnTimer = [this] { tmrVerificaTimer(); };
}

std::string TSrvTavro::ResumoConfiguracao() const {
    return "Banco...: [" + GBanco + "]\r\n" + "Host....: [" + GHost + "]\r\n" + "Database: [" +
           GDatabase + "]\r\n" + "Usuario.: [" + GUsuario + "]\r\n";
}

void TSrvTavro::ServiceStart(bool& Started) {
    int step = 0;
    try {
        if (dm_ != nullptr) dm_->closeConnection();
        ServiceSettings c;
        auto keepRead = [&] {
            GBanco = c.Banco;
            GHost = c.Host;
            GDatabase = c.Database;
            GUsuario = c.Usuario;
            GSenha = c.Senha;
            DirLog = c.DirLog;
            LogAtivo = c.LogAtivo;
        };
        try {
            readServiceSettings(MRegistro, c);
        } catch (...) {
            // The failure line shows the settings read before the failing one.
            keepRead();
            throw;
        }
        keepRead();
        dm_ = nullptr;  // make ends the one made before
        dm_ = &dataModules_.make(c);
        // A setting that is unreadable or out of its range works with its default; the log says
        // so once a start: the waits', then MaxInFlight's and the health settings'.
        for (const std::string& line : c.waitFaults) dm_->GravaMensagemLog(line);
        if (c.maxInFlightProblem) dm_->GravaMensagemLog(*c.maxInFlightProblem);
        if (!c.healthComplaint.empty()) dm_->GravaMensagemLog(c.healthComplaint);
        // A database that cannot be reached now does not fail the start: the cycles open the
        // connection again and log their errors until it answers.
        dm_->ConectaBanco(std::string(firstUtf8Character(GBanco)), GHost, GDatabase, GUsuario,
                          GSenha);
        step = 1;
        dm_->GravaMensagemLog(ResumoConfiguracao() + "Serviço iniciado.\r\n");
        tmrVerifica.setEnabled(true);
        Started = true;
    } catch (...) {
        try {
            // The start's log as far as its settings were read: the line goes to its
            // start-failure file, whatever the switch.
            ActivityLog(logOutlets_, DirLog, LogAtivo)
                .writeStartFailure("Erro ao iniciar serviço. " + ResumoConfiguracao() + " -> " +
                                   std::to_string(step) + " <- ");
        } catch (...) {
            // The failure line is best effort; the start has failed either way.
        }
        Started = false;
        tmrVerifica.setEnabled(false);
    }
}

void TSrvTavro::ServiceStop(bool& Stopped) {
    try {
        if (dm_ != nullptr) dm_->GravaMensagemLog("Requisição de Parada.");
        tmrVerifica.setEnabled(false);
        if (dm_ != nullptr) dm_->closeConnection();
        Stopped = true;
        if (dm_ != nullptr) dm_->GravaMensagemLog("Serviço Parado.");
    } catch (...) {
        Stopped = false;
    }
}

void TSrvTavro::tmrVerificaTimer() {
    tmrVerifica.setEnabled(false);
    try {
        dm_->ConsultaRecall();
        tmrVerifica.setInterval(kCleanCycleInterval);
    } catch (const std::exception& e) {
        dm_->GravaMensagemLog(e.what());
        tmrVerifica.setInterval(kFailedCycleInterval);
    }
    tmrVerifica.setEnabled(true);
}

}  // namespace svcw
