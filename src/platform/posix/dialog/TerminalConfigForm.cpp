/*
 * Runs the configuration form as a question-and-answer dialogue on two descriptors. ShowModal asks
 * for the fields in a fixed order through editFields, then loops over a small menu for testing,
 * editing again or accepting. Each answer goes straight into the form as it is read, so when input
 * ends halfway the earlier answers stay. Prompts go out through writeAll and answers come in
 * through readLine; while a secret is typed, an EchoOff object and a signal handler share
 * file-level state to bring the echo back.
 */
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

constexpr char kInstructions[] =
    "(Enter mantém o valor entre colchetes; \"-\" deixa o campo vazio; Ctrl+D fecha e grava)\n";
constexpr char kInvalidChoice[] = "Opção inválida.\n";
constexpr char kClearField[] = "-";

// The terminal settings to put back if a signal ends the process while echo is off (an
// interrupted installer must not leave the administrator's terminal without echo).
constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// A signal handler receives only the signal number, so what it needs lives in these globals. They
// hold one saved state, so only one EchoOff may be in effect at a time.
int gEchoFd = -1;
termios gTermiosBefore{};
struct sigaction gActionsBefore[std::size(kFatalSignals)];
bool gInstalled[std::size(kFatalSignals)];

// Runs as a signal handler, so it may call only async-signal-safe functions; tcsetattr, sigaction
// and raise are.
extern "C" void restoreEchoAndReraise(int signalNumber) {
    tcsetattr(gEchoFd, TCSANOW, &gTermiosBefore);
    // The earlier action must be back before raise, or the signal would come straight back to this
    // handler.
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
        if (kFatalSignals[i] == signalNumber) sigaction(signalNumber, &gActionsBefore[i], nullptr);
    raise(signalNumber);  // delivered with its own action once this handler returns
}

// Switches the terminal's echo off while it lives; nothing happens when fd is no terminal.
class EchoOff {
  public:
    explicit EchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &before_) != 0) return;
        termios noEcho = before_;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // The handler reads these two, so they are filled before it is installed.
        gEchoFd = fd_;
        gTermiosBefore = before_;
        // Only signals that would end the process with their default action are taken over.
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
            // Cleared first, so a signal skipped below is not touched by the destructor.
            gInstalled[i] = false;
            if (sigaction(kFatalSignals[i], nullptr, &gActionsBefore[i]) != 0) continue;
            // A signal that is ignored, such as SIGHUP under nohup, stays ignored.
            if (gActionsBefore[i].sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = restoreEchoAndReraise;
            sigemptyset(&action.sa_mask);
            gInstalled[i] = sigaction(kFatalSignals[i], &action, nullptr) == 0;
        }
        // Echo goes off only after the handlers are in place, so no signal finds it off with
        // nobody to restore it.
        active_ = tcsetattr(fd_, TCSANOW, &noEcho) == 0;
    }
    ~EchoOff() {
        // The reverse order of the constructor: echo returns while the handlers still stand, then
        // they are removed.
        if (active_) tcsetattr(fd_, TCSANOW, &before_);
        for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
            if (gInstalled[i]) sigaction(kFatalSignals[i], &gActionsBefore[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    int fd_;
    termios before_{};
    bool active_ = false;
};

// Writes all of text; a failing terminal loses the rest (the answers read still count).
void writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        // Zero also stops the loop, which would otherwise spin without progress.
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace

void TerminalConfigView::write(const std::string& text) {
    writeAll(out_, text);
}

// Reads one byte at a time, so whatever follows the line end stays in the descriptor for the next
// question. No buffer has to be carried between calls.
TerminalConfigView::ReadResult TerminalConfigView::readLine(std::string& line, bool noEcho) {
    line.clear();
    for (;;) {
        char c = 0;
        const ssize_t n = read(in_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // End of input and a read error are treated alike. A partly typed line may remain in line,
        // and the callers discard it.
        if (n <= 0) return ReadResult::End;
        if (c == '\n') break;
        line += c;
    }
    // Accepts CR LF line ends: "2\r\n" gives "2".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (noEcho) write("\n");  // the Enter was not echoed either
    return ReadResult::Line;
}

// Repeats the question until the answer fits, is empty (the current choice stays) or input ends.
// Items are shown from 1 but stored from 0, so typing 2 sets index 1.
bool TerminalConfigView::askKind(TfrmConfig& form) {
    std::string choices;
    for (std::size_t i = 0; i < kBancoItems.size(); ++i)
        choices += "  " + std::to_string(i + 1) + ") " + std::string(kBancoItems[i]);
    for (;;) {
        write(std::string(kBancoLabel) + choices + "\n" + kBancoLabel + " [" + form.cbxBancoText() +
              "] ");
        std::string r;
        if (readLine(r, false) == ReadResult::End) return false;
        if (r.empty()) return true;
        for (std::size_t i = 0; i < kBancoItems.size(); ++i) {
            if (r == std::to_string(i + 1) || toUpperAscii(r) == kBancoItems[i]) {
                form.cbxBancoItemIndex = static_cast<int>(i);
                return true;
            }
        }
        write(kInvalidChoice);
    }
}

bool TerminalConfigView::askText(const std::string& label, std::string& value, bool secret) {
    // The prompt reveals the length of a stored secret but not its text: one asterisk per
    // character, not per byte.
    const std::string shown = secret ? std::string(countUtf8Characters(value), '*') : value;
    // Echo goes off before the prompt appears, so nothing typed after it is shown.
    EchoOff echoOff(secret ? in_ : -1);
    write(label + " [" + shown + "] ");
    std::string r;
    if (readLine(r, secret) == ReadResult::End) return false;
    // The answer is not trimmed, and a lone "-" is taken as the command to clear, so it cannot be
    // entered as a value.
    if (r == kClearField)
        value.clear();
    else if (!r.empty())
        value = r;
    return true;
}

bool TerminalConfigView::askLogSwitch(TfrmConfig& form) {
    for (;;) {
        write(std::string(kLogAtivoLabel) + " (S/N) [" + (form.ckbLogAtivo ? "S" : "N") + "] ");
        std::string r;
        if (readLine(r, false) == ReadResult::End) return false;
        r = toUpperAscii(r);
        if (r.empty()) return true;
        if (r == "S" || r == "SIM") {
            form.ckbLogAtivo = true;
            return true;
        }
        // toUpperAscii leaves accented letters as they are, so "não" arrives here as "NãO" and
        // needs its own comparison beside "NÃO".
        if (r == "N" || r == "NAO" || r == "NÃO" || r == "NãO") {
            form.ckbLogAtivo = false;
            return true;
        }
        write(kInvalidChoice);
    }
}

bool TerminalConfigView::editFields(TfrmConfig& form) {
    // The && chain fixes the order of the questions and stops at the first one that meets the end
    // of input; later fields keep their values.
    return askKind(form) &&
           askText(std::string(kDatabaseLabel) + " (" + kDatabaseHint + ")", form.edtDatabase,
                   false) &&
           askText(kUsuarioLabel, form.edtUsuario, false) &&
           askText(kSenhaLabel, form.edtSenha, true) &&
           askText(kDirLogLabel, form.edtDirLog, false) && askLogSwitch(form);
}

void TerminalConfigView::ShowModal(TfrmConfig& form) {
    write(std::string(kWindowCaption) + "\n" + kInstructions);
    if (!editFields(form)) {
        write("\n");
        return;
    }
    for (;;) {
        write(std::string("T) ") + kTestarLabel + "  E) Editar  O) " + kOkLabel + " [O] ");
        std::string r;
        if (readLine(r, false) == ReadResult::End) {
            write("\n");
            return;
        }
        r = toUpperAscii(r);
        // Enter alone accepts, matching the [O] shown in the prompt.
        if (r.empty() || r == "O" || r == "OK") return;
        if (r == "T") {
            form.btnTestarClick();
        } else if (r == "E") {
            // The second round offers the values just entered as defaults, since they are already
            // in the form.
            if (!editFields(form)) {
                write("\n");
                return;
            }
        } else {
            write(kInvalidChoice);
        }
    }
}

void TerminalConfigView::ShowMessage(const std::string& text) {
    write(text + "\r\n");
}

void NoConfigView::ShowModal(TfrmConfig&) {
    writeAll(out_, std::string(kNoDisplayMessage) + "\n");
}

void NoConfigView::ShowMessage(const std::string&) {}

}  // namespace svcw::posix
