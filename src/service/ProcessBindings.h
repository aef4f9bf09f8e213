#pragma once

// The service object's seams bound to the real settings store and data module.

#include <functional>
#include <memory>
#include <string>

#include "config/RegStorage.h"
#include "data/udmSvTavro.h"
#include "service/ServicePorts.h"
#include "service/USvcWSTavro.h"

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

// The adapters of the process a data module is made over, each outliving the modules, and what
// its activity log is made over.
struct DataModuleAdapters {
    DatabaseDriver& database;
    LogOutlets log;
    HttpConnector& http;
};

// What a run's data module takes of the settings the start read.
DataModuleSettings dataModuleSettings(const ServiceSettings& c);

// The service run's data modules: one made at each start with the settings it read, over the
// process's adapters and the run's clock, with an activity log made with the settings' log file
// and switch, its cycles reported to cycles, its progress to onCycleProgress.
class RunDataModules final : public DataModuleMaker {
  public:
    RunDataModules(DataModuleAdapters adapters, const MonotonicClock& clock, CycleObserver& cycles,
                   std::function<void()> onCycleProgress)
        : adapters_(adapters),
          clock_(clock),
          cycles_(cycles),
          onCycleProgress_(std::move(onCycleProgress)) {}
    ServiceDataModule& make(const ServiceSettings& settings) override;

  private:
    DataModuleAdapters adapters_;
    const MonotonicClock& clock_;
    CycleObserver& cycles_;
    std::function<void()> onCycleProgress_;
    std::unique_ptr<ActivityLog> log_;  // before dm_: the module writes it to its end
    std::unique_ptr<TdmSvTavro> dm_;
    std::unique_ptr<DataModuleBinding> binding_;
};

}  // namespace svcw
