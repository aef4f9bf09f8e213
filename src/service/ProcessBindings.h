#pragma once

// The service object's seams bound to the real settings store and data module.

#include <string>

#include "config/RegStorage.h"
#include "data/udmSvTavro.h"
#include "service/ServicePorts.h"

namespace svcw {

class RegistrySettings final : public SettingsReader {
  public:
    explicit RegistrySettings(TRegStorage& storage) : storage_(storage) {}
    std::string ReadString(const std::string& name, const std::string& def) override {
        return storage_.ReadString(name, def);
    }
    bool ReadBoolean(const std::string& name, bool def) override {
        return storage_.ReadBoolean(name, def);
    }

  private:
    TRegStorage& storage_;
};

class DataModuleBinding final : public ServiceDataModule {
  public:
    // Each cycle's report goes to cycles, which outlives the binding.
    DataModuleBinding(TdmSvTavro& dm, CycleObserver& cycles) : dm_(dm), cycles_(cycles) {}
    void closeConnection() override;
    void setLog(const std::string& dirLog, bool logAtivo) override;
    bool ConectaBanco(const std::string& pBanco, const std::string& pHost,
                      const std::string& pDataBase, const std::string& pUsuario,
                      const std::string& pSenha) override;
    void ConsultaRecall() override;
    void interruptCycle(bool interrupt) override { dm_.interruptCycle(interrupt); }
    void GravaMensagemLog(const std::string& pMensagem) override;

  private:
    TdmSvTavro& dm_;
    CycleObserver& cycles_;
};

}  // namespace svcw
