// Feeds arbitrary bytes to the obterRecalls response reader: it must either return a list or
// throw one of the contract's errors, and never crash, leak or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recall/ConsultaRecallBOU.h"
#include "recall/SoapResponseReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        auto list = svcw::readObterRecallsResponse(body, "obterRecallsReturn");
        std::size_t total = 0;
        for (const auto& item : list)
            if (item) total += item->frase().size() + item->flagRetorno().size();
        (void)total;
    } catch (const svcw::ESoapError&) {
    }
    return 0;
}
