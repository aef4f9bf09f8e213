#include "service/USvcWSTavro.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "util/Text.h"
#include "util/UFuncoes.h"

namespace svcw {

namespace {

// Settings names and the defaults the start uses.
constexpr const char* kBanco = "Banco";
constexpr const char* kDatabase = "Database";
constexpr const char* kUsuario = "Usuario";
constexpr const char* kSenha = "Senha";
constexpr const char* kDirLog = "DirLog";
constexpr const char* kLogAtivo = "LogAtivo";

bool folderExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

}  // namespace

void readServiceSettings(SettingsReader& settings, ServiceSettings& c) {
    c.Banco = settings.ReadString(kBanco, "ORACLE");
    c.Database = settings.ReadString(kDatabase, "TELURA");
    if (c.Database.find(':') != std::string::npos) {
        c.Host = ExtraiParte(c.Database, ":", 1);
        c.Database = ExtraiParte(c.Database, ":", 2);
    }
    c.Usuario = settings.ReadString(kUsuario, "zrm");
    c.Senha = settings.ReadString(kSenha, "");
    c.DirLog =
        AcrescentaSeparador(settings.ReadString(kDirLog, kDefaultLogFolder), kPathSeparator) +
        kLogFileName;
    c.LogAtivo = settings.ReadBoolean(kLogAtivo, true);
}

TSrvTavro::TSrvTavro(SettingsReader& settings, ServiceDataModule& dataModule, ActivityLog& log,
                     TTimer& timer, std::string startFailureFolder)
    : MRegistro(settings),
      tmrVerifica(timer),
      dm_(dataModule),
      log_(log),
      startFailureFolder_(std::move(startFailureFolder)) {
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
        dm_.closeConnection();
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
        dm_.setLog(DirLog, LogAtivo);
        if (OnSettingsRead) OnSettingsRead(MRegistro);
        // A database that cannot be reached now does not fail the start: the cycles open the
        // connection again and log their errors until it answers.
        dm_.ConectaBanco(std::string(firstUtf8Character(GBanco)), GHost, GDatabase, GUsuario,
                         GSenha);
        step = 1;
        dm_.GravaMensagemLog(ResumoConfiguracao() + "Serviço iniciado.\r\n");
        tmrVerifica.setEnabled(true);
        Started = true;
    } catch (...) {
        try {
            if (folderExists(startFailureFolder_)) {
                log_.write(AcrescentaSeparador(startFailureFolder_, kPathSeparator) + kLogFileName,
                           "Erro ao iniciar serviço. " + ResumoConfiguracao() + " -> " +
                               std::to_string(step) + " <- ");
            }
        } catch (...) {
            // The failure line is best effort; the start has failed either way.
        }
        Started = false;
        tmrVerifica.setEnabled(false);
    }
}

void TSrvTavro::ServiceStop(bool& Stopped) {
    try {
        dm_.GravaMensagemLog("Requisição de Parada.");
        tmrVerifica.setEnabled(false);
        dm_.closeConnection();
        Stopped = true;
        dm_.GravaMensagemLog("Serviço Parado.");
    } catch (...) {
        Stopped = false;
    }
}

void TSrvTavro::tmrVerificaTimer() {
    tmrVerifica.setEnabled(false);
    try {
        dm_.ConsultaRecall();
        tmrVerifica.setInterval(kCleanCycleInterval);
    } catch (const std::exception& e) {
        dm_.GravaMensagemLog(e.what());
        tmrVerifica.setInterval(kFailedCycleInterval);
    }
    tmrVerifica.setEnabled(true);
}

}  // namespace svcw
