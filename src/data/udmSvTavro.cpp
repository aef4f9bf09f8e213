#include "data/udmSvTavro.h"

namespace svcw {

TdmSvTavro* dmSvTavro = nullptr;

}  // namespace svcw
