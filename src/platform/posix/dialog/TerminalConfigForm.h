#pragma once

// The configuration dialog as a form on a terminal, for installations without a display: the
// window's labels in the window's order, the current values as defaults, the password read
// without echo, the connection test on request, then "Ok". End of input closes the form the way
// the close box closes the window: the values as they stand are kept.

#include <string>

#include "config/UConfig.h"

namespace svcw::posix {

class TerminalConfigView final : public ConfigView {
  public:
    // Reads answers from inFd (a terminal: echo is switched off for the password) and writes the
    // prompts to outFd. Neither descriptor is closed.
    TerminalConfigView(int inFd, int outFd) : in_(inFd), out_(outFd) {}

    void ShowModal(TfrmConfig& form) override;
    void ShowMessage(const std::string& text) override;

  private:
    enum class ReadResult { Line, End };
    // One line without its end; End when input ended before a line was complete. noEcho: the
    // caller has switched echo off, so the line end is written here.
    ReadResult readLine(std::string& line, bool noEcho);
    void write(const std::string& text);

    // Each asks one field; false when input ended.
    bool askKind(TfrmConfig& form);
    bool askText(const std::string& label, std::string& value, bool secret);
    bool askLogSwitch(TfrmConfig& form);
    bool editFields(TfrmConfig& form);

    int in_;
    int out_;
};

// No display and no terminal: nothing can be shown. ShowModal writes one line saying so to outFd
// and returns at once, so the values read are saved unchanged.
class NoConfigView final : public ConfigView {
  public:
    explicit NoConfigView(int outFd) : out_(outFd) {}
    void ShowModal(TfrmConfig& form) override;
    void ShowMessage(const std::string& text) override;

  private:
    int out_;
};

inline constexpr char kNoDisplayMessage[] =
    "Configuração: sem tela gráfica nem terminal; as configurações lidas foram gravadas sem "
    "alteração.";

}  // namespace svcw::posix
