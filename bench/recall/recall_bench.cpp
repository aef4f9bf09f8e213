// Building an obterRecalls request and reading responses of 1 and 10,000 campaigns, against
// the floor of a bare libxml2 parse of the same bytes with the same options.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "recall/ConsultaRecallBOU.h"
#include "recall/SoapInterface.h"
#include "recall/SoapRequestWriter.h"
#include "recall/SoapResponseReader.h"

namespace {

// The index goes into frase and grupo, so the items differ: 2 campaigns give groups C0 and C1.
// With 0 the obterRecallsReturn element stays empty.
std::string response(int campaigns) {
    std::string items;
    for (int i = 0; i < campaigns; ++i) {
        std::string n = std::to_string(i);
        items += "<item><frase>Substituicao do modulo do airbag do motorista " + n +
                 "</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo><status>A</status><grupo>C" + n +
                 "</grupo><dsRetorno>OK</dsRetorno><flagRetorno>S</flagRetorno></item>";
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soapenv:Envelope "
           "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>"
           "<ns1:obterRecallsResponse xmlns:ns1=\"urn:bo\"><obterRecallsReturn>" +
           items +
           "</obterRecallsReturn></ns1:obterRecallsResponse></soapenv:Body>"
           "</soapenv:Envelope>";
}

void BM_WriteRequest(benchmark::State& state) {
    const auto info = svcw::consultaRecallInterface();
    // The values carry no names, only their positions, so their order matters.
    const std::vector<std::string> values = {"C",       "9BWZZZ377VT004251", "X", "1234",
                                             "IHSWSDL", "chave-de-acesso",   "1"};
    for (auto _ : state) {
        // The text is created and destroyed within the iteration, so its allocation and release
        // count towards the time.
        std::string doc = svcw::writeSoapRequest(info, info.namespaceUri, values);
        benchmark::DoNotOptimize(doc);
    }
}
BENCHMARK(BM_WriteRequest);

void BM_ReadResponse(benchmark::State& state) {
    // The argument given at registration is the number of campaigns; the body is built before
    // timing starts.
    const std::string body = response(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The name must be that of the element response() wraps around the items. The list is
        // released inside the iteration, just as the floor frees its tree.
        auto list = svcw::readObterRecallsResponse(body, "obterRecallsReturn");
        benchmark::DoNotOptimize(list);
    }
    // Total bytes over all iterations give a throughput that can be set directly against the bare
    // parse.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
// One campaign shows mostly the fixed cost of a call, 10,000 the cost per item.
BENCHMARK(BM_ReadResponse)->Arg(1)->Arg(10000);

// The floor: parse the same bytes into a tree and free it, nothing else.
void BM_BareLibxml2Parse(benchmark::State& state) {
    const std::string body = response(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The null encoding leaves libxml2 to take it from the XML declaration, NONET bars network
        // access and NOBLANKS drops blank text nodes.
        xmlDoc* doc = xmlReadMemory(body.data(), static_cast<int>(body.size()), "response.xml",
                                    nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
        benchmark::DoNotOptimize(doc);
        // Without this each iteration would leak a tree, and the release would be missing from the
        // floor.
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_BareLibxml2Parse)->Arg(1)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
