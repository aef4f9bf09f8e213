#include "platform/posix/dialog/TerminalConfigForm.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <iterator>

#include "config/ConfigDialogTexts.h"
#include "util/Text.h"
#include "util/UFuncoes.h"

namespace svcw::posix {

namespace {

constexpr char kInstrucoes[] =
    "(Enter mantém o valor entre colchetes; \"-\" deixa o campo vazio; Ctrl+D fecha e grava)\n";
constexpr char kOpcaoInvalida[] = "Opção inválida.\n";
constexpr char kApaga[] = "-";

// The terminal settings to put back if a signal ends the process while echo is off (an
// interrupted installer must not leave the administrator's terminal without echo).
constexpr int kSinaisFatais[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
int gFdEco = -1;
termios gTermiosAntes{};
struct sigaction gAcoesAntes[std::size(kSinaisFatais)];
bool gInstalado[std::size(kSinaisFatais)];

extern "C" void restoreEchoAndReraise(int sinal) {
    tcsetattr(gFdEco, TCSANOW, &gTermiosAntes);
    for (std::size_t i = 0; i < std::size(kSinaisFatais); ++i)
        if (kSinaisFatais[i] == sinal) sigaction(sinal, &gAcoesAntes[i], nullptr);
    raise(sinal);  // delivered with its own action once this handler returns
}

// Switches the terminal's echo off while it lives; nothing happens when fd is no terminal.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &antes_) != 0) return;
        termios semEco = antes_;
        semEco.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        gFdEco = fd_;
        gTermiosAntes = antes_;
        // Only signals that would end the process with their default action are taken over.
        for (std::size_t i = 0; i < std::size(kSinaisFatais); ++i) {
            gInstalado[i] = false;
            if (sigaction(kSinaisFatais[i], nullptr, &gAcoesAntes[i]) != 0) continue;
            if (gAcoesAntes[i].sa_handler != SIG_DFL) continue;
            struct sigaction nova {};
            nova.sa_handler = restoreEchoAndReraise;
            sigemptyset(&nova.sa_mask);
            gInstalado[i] = sigaction(kSinaisFatais[i], &nova, nullptr) == 0;
        }
        ativo_ = tcsetattr(fd_, TCSANOW, &semEco) == 0;
    }
    ~EchoOff() {
        if (ativo_) tcsetattr(fd_, TCSANOW, &antes_);
        for (std::size_t i = 0; i < std::size(kSinaisFatais); ++i)
            if (gInstalado[i]) sigaction(kSinaisFatais[i], &gAcoesAntes[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios antes_{};
    bool ativo_ = false;
};

// Writes all of texto; a failing terminal loses the rest (the answers read still count).
void writeAll(int fd, const std::string& texto) {
    std::size_t feito = 0;
    while (feito < texto.size()) {
        const ssize_t n = write(fd, texto.data() + feito, texto.size() - feito);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        feito += static_cast<std::size_t>(n);
    }
}

}  // namespace

void TerminalConfigView::Write(const std::string& texto) {
    writeAll(out_, texto);
}

TerminalConfigView::ReadResult TerminalConfigView::ReadLine(std::string& linha, bool semEco) {
    linha.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = read(in_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return ReadResult::End;
        if (c == '\n') break;
        linha += c;
    }
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
    if (semEco) Write("\n");  // the Enter was not echoed either
    return ReadResult::Line;
}

bool TerminalConfigView::AskKind(TfrmConfig& form) {
    std::string opcoes;
    for (std::size_t i = 0; i < kItensBanco.size(); ++i)
        opcoes += "  " + std::to_string(i + 1) + ") " + std::string(kItensBanco[i]);
    for (;;) {
        Write(std::string(kRotuloBanco) + opcoes + "\n" + kRotuloBanco + " [" +
              form.cbxBancoText() + "] ");
        std::string r;
        if (ReadLine(r, false) == ReadResult::End) return false;
        if (r.empty()) return true;
        for (std::size_t i = 0; i < kItensBanco.size(); ++i) {
            if (r == std::to_string(i + 1) || toUpperAscii(r) == kItensBanco[i]) {
                form.cbxBancoItemIndex = static_cast<int>(i);
                return true;
            }
        }
        Write(kOpcaoInvalida);
    }
}

bool TerminalConfigView::AskText(const std::string& rotulo, std::string& valor, bool secreto) {
    const std::string mostrado = secreto ? std::string(ContaCaracteres(valor), '*') : valor;
    // Echo goes off before the prompt appears, so nothing typed after it is shown.
    EchoOff eco(secreto ? in_ : -1);
    Write(rotulo + " [" + mostrado + "] ");
    std::string r;
    if (ReadLine(r, secreto) == ReadResult::End) return false;
    if (r == kApaga)
        valor.clear();
    else if (!r.empty())
        valor = r;
    return true;
}

bool TerminalConfigView::AskLogSwitch(TfrmConfig& form) {
    for (;;) {
        Write(std::string(kRotuloLogAtivo) + " (S/N) [" + (form.ckbLogAtivo ? "S" : "N") + "] ");
        std::string r;
        if (ReadLine(r, false) == ReadResult::End) return false;
        r = toUpperAscii(r);
        if (r.empty()) return true;
        if (r == "S" || r == "SIM") {
            form.ckbLogAtivo = true;
            return true;
        }
        if (r == "N" || r == "NAO" || r == "NÃO" || r == "NãO") {
            form.ckbLogAtivo = false;
            return true;
        }
        Write(kOpcaoInvalida);
    }
}

bool TerminalConfigView::EditFields(TfrmConfig& form) {
    return AskKind(form) &&
           AskText(std::string(kRotuloDatabase) + " (" + kDicaDatabase + ")", form.edtDatabase,
                   false) &&
           AskText(kRotuloUsuario, form.edtUsuario, false) &&
           AskText(kRotuloSenha, form.edtSenha, true) &&
           AskText(kRotuloDirLog, form.edtDirLog, false) && AskLogSwitch(form);
}

void TerminalConfigView::ShowModal(TfrmConfig& form) {
    Write(std::string(kLegendaJanela) + "\n" + kInstrucoes);
    if (!EditFields(form)) {
        Write("\n");
        return;
    }
    for (;;) {
        Write(std::string("T) ") + kRotuloTestar + "  E) Editar  O) " + kRotuloOk + " [O] ");
        std::string r;
        if (ReadLine(r, false) == ReadResult::End) {
            Write("\n");
            return;
        }
        r = toUpperAscii(r);
        if (r.empty() || r == "O" || r == "OK") return;
        if (r == "T") {
            form.btnTestarClick();
        } else if (r == "E") {
            if (!EditFields(form)) {
                Write("\n");
                return;
            }
        } else {
            Write(kOpcaoInvalida);
        }
    }
}

void TerminalConfigView::ShowMessage(const std::string& texto) {
    Write(texto + "\r\n");
}

void NoConfigView::ShowModal(TfrmConfig&) {
    writeAll(out_, std::string(kMsgSemDialogo) + "\n");
}

void NoConfigView::ShowMessage(const std::string&) {}

}  // namespace svcw::posix
