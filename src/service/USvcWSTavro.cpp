#include "service/USvcWSTavro.h"

#include <exception>
#include <filesystem>
#include <system_error>

#include "util/UFuncoes.h"

namespace svcw {

TSrvTavro* SrvTavro = nullptr;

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

TSrvTavro::TSrvTavro(SettingsReader& registro, ServiceDataModule& dataModule, TTimer& timer,
                     std::string startFailureFolder)
    : MRegistro(registro),
      tmrVerifica(timer),
      dm_(dataModule),
      startFailureFolder_(std::move(startFailureFolder)) {
    tmrVerifica.SetEnabled(false);
    tmrVerifica.SetInterval(kCleanCycleInterval);
    tmrVerifica.OnTimer = [this] { tmrVerificaTimer(); };
}

std::string TSrvTavro::ResumoConfiguracao() const {
    return "Banco...: [" + GBanco + "]\r\n" + "Host....: [" + GHost + "]\r\n" + "Database: [" +
           GDatabase + "]\r\n" + "Usuario.: [" + GUsuario + "]\r\n";
}

void TSrvTavro::ServiceStart(bool& Started) {
    int passo = 0;
    try {
        dm_.FechaConexao();
        GBanco = MRegistro.ReadString(kBanco, "ORACLE");
        GDatabase = MRegistro.ReadString(kDatabase, "TELURA");
        if (GDatabase.find(':') != std::string::npos) {
            GHost = ExtraiParte(GDatabase, ":", 1);
            GDatabase = ExtraiParte(GDatabase, ":", 2);
        } else {
            GHost.clear();
        }
        GUsuario = MRegistro.ReadString(kUsuario, "zrm");
        GSenha = MRegistro.ReadString(kSenha, "");
        DirLog = AcrescentaSeparador(MRegistro.ReadString(kDirLog, kDefaultLogFolder), "/") +
                 kLogFileName;
        LogAtivo = MRegistro.ReadBoolean(kLogAtivo, true);
        dm_.DefineLog(DirLog, LogAtivo);
        if (OnSettingsRead) OnSettingsRead(MRegistro);
        // A database that cannot be reached now does not fail the start: the cycles open the
        // connection again and log their errors until it answers.
        dm_.ConectaBanco(PrimeiroCaractere(GBanco), GHost, GDatabase, GUsuario, GSenha);
        passo = 1;
        dm_.GravaMensagemLog(ResumoConfiguracao() + "Serviço iniciado.\r\n");
        tmrVerifica.SetEnabled(true);
        Started = true;
    } catch (...) {
        try {
            if (folderExists(startFailureFolder_)) {
                GravaArquivoLog(AcrescentaSeparador(startFailureFolder_, "/") + kLogFileName,
                                "Erro ao iniciar serviço. " + ResumoConfiguracao() + " -> " +
                                    std::to_string(passo) + " <- ");
            }
        } catch (...) {
            // The failure line is best effort; the start has failed either way.
        }
        Started = false;
        tmrVerifica.SetEnabled(false);
    }
}

void TSrvTavro::ServiceStop(bool& Stopped) {
    try {
        dm_.GravaMensagemLog("Requisição de Parada.");
        tmrVerifica.SetEnabled(false);
        dm_.FechaConexao();
        Stopped = true;
        dm_.GravaMensagemLog("Serviço Parado.");
    } catch (...) {
        Stopped = false;
    }
}

void TSrvTavro::tmrVerificaTimer() {
    tmrVerifica.SetEnabled(false);
    try {
        dm_.ConsultaRecall();
        tmrVerifica.SetInterval(kCleanCycleInterval);
    } catch (const std::exception& e) {
        dm_.GravaMensagemLog(e.what());
        tmrVerifica.SetInterval(kFailedCycleInterval);
    }
    tmrVerifica.SetEnabled(true);
}

}  // namespace svcw
