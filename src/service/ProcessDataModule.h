#pragma once

// The process's one data module, for every mode of either process entry: the recall cycle's code
// reaches it through dmSvTavro, so it is published there while it lives and withdrawn before it
// goes.

#include "data/udmSvTavro.h"

namespace svcw {

class ProcessDataModule {
  public:
    ProcessDataModule();
    ~ProcessDataModule();
    ProcessDataModule(const ProcessDataModule&) = delete;
    ProcessDataModule& operator=(const ProcessDataModule&) = delete;

    TdmSvTavro& operator*() { return dm_; }
    TdmSvTavro* operator->() { return &dm_; }

  private:
    TdmSvTavro dm_;
};

}  // namespace svcw
