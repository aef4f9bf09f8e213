/*
 * Sets dmSvTavro once dm_ is constructed and clears it before dm_ is destroyed.
 */
#include "service/ProcessDataModule.h"

namespace svcw {

ProcessDataModule::ProcessDataModule() {
    dmSvTavro = &dm_;
}

ProcessDataModule::~ProcessDataModule() {
    dmSvTavro = nullptr;
}

}  // namespace svcw
