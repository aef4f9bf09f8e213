#include "platform/windows/dialog/WindowsConfigDialog.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "config/UConfig.h"

namespace svcw::windows {

namespace {

class NoConfigView final : public ConfigView {
  public:
    void ShowModal(TfrmConfig&) override {
        std::fputs(
            "Configuração: nenhum diálogo nesta versão para Windows; as configurações lidas "
            "foram gravadas sem alteração.\n",
            stderr);
        std::fflush(stderr);
    }
    void ShowMessage(const std::string&) override {}
};

}  // namespace

void installWindowsConfigDialog() {
    static std::once_flag once;
    std::call_once(
        once, [] { installConfigViewFactory([] { return std::make_unique<NoConfigView>(); }); });
}

}  // namespace svcw::windows
