// Calls of obterRecalls through the proxy object against a real local peer (HTTP and HTTPS).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "RecallPeer.h"
#include "TestSupport.h"
#include "platform/curl/CurlHttp.h"
#include "recall/ConsultaRecallBOU.h"
#include "recall/THTTPRIO.h"

namespace svcw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::PeerResponse;
using test::RecallPeer;

// The HTTP adapter of every proxy object of the test program, as the process entry has one.
curl::CurlHttp& http() {
    static curl::CurlHttp adapter;
    return adapter;
}

class ProxyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The peers are local: a proxy server set for the machine must not get in between.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
        RecallTransportSettings& settings = transport_;
        settings.connectTimeout = std::chrono::seconds(30);
        settings.stallTimeout = std::chrono::seconds(30);
        // Calls that count on a kept-alive connection find it however slowly a loaded machine
        // runs them; the tests of the idle time set theirs.
        settings.idleConnection = std::chrono::minutes(10);
    }

    // A proxy object over the test program's HTTP adapter, with the contract's description over
    // the test's namespaces and the test's transport settings.
    std::shared_ptr<THTTPRIO> newProxy() {
        return std::make_shared<THTTPRIO>(http(), consultaRecallInterface("urn:bo", "urn:vo"),
                                          transport_);
    }

    RecallTransportSettings transport_;
};

ArrayOf_tns2_nillable_ConsultaRecallVO call(const ConsultaRecallBOPtr& bo,
                                            const std::string& chassis = "9BWZZZ377VT004251") {
    return bo->obterRecalls(FiltroTipoType::C, chassis, "X", "123", "IHSWSDL", "chave", "1");
}

// The message and number of the error a call raises ("" and -1 when it raises none).
struct Failure {
    std::string message;
    int number = -1;
};
Failure failureOf(const ConsultaRecallBOPtr& bo) {
    try {
        call(bo);
    } catch (const ESOAPHTTPException& e) {
        return {e.what(), e.StatusCode};
    } catch (const std::exception& e) {
        return {e.what(), -2};
    }
    return {};
}

std::string soap(const std::string& items) {
    return test::recallResponse(items);
}

TEST_F(ProxyTest, RequestOnTheWire) {
    RecallPeer peer;
    peer.push({.body = soap("")});
    auto rio = newProxy();
    std::string sent;
    rio->OnBeforeExecute = [&](const std::string&, std::stringstream& s) { sent = s.str(); };
    auto bo = CriaProxyConsultaRecall(false, peer.url(), rio);
    call(bo, "A&B<\xc3\xa7");

    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.requestLine, std::string("POST ") + RecallPeer::kServicePath + " HTTP/1.1");
    EXPECT_EQ(r.body, sent);
    EXPECT_NE(r.body.find("<chassi_placa xmlns=\"\">A&amp;B&lt;\xc3\xa7</chassi_placa>"),
              std::string::npos);
    EXPECT_EQ(r.header("SOAPAction"), "\"obterRecalls\"");
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(sent.size()));
    EXPECT_EQ(r.header("User-Agent"), transport_.userAgent);
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(peer.port()));
    for (const char* absent : {"Accept", "Referer", "Transfer-Encoding", "Expect"})
        EXPECT_FALSE(r.header(absent).has_value()) << absent;
    std::size_t action = r.rawHead.find("SOAPAction:");
    std::size_t type = r.rawHead.find("Content-Type:");
    EXPECT_LT(action, type);
}

TEST_F(ProxyTest, ReturnsTheCampaigns) {
    RecallPeer peer({.autoCampaigns = 3, .autoFlag = "N"});
    // Without a proxy object of its own, the factory makes one with the contract's defaults.
    auto list = call(CriaProxyConsultaRecall(false, peer.url(), http()), "CHASSI1");
    ASSERT_EQ(list.size(), 3u);
    ASSERT_TRUE(list[2].has_value());
    EXPECT_EQ(list[2]->grupo(), "C0002");
    EXPECT_EQ(list[2]->frase(), "Campanha 2 do chassi CHASSI1");
    EXPECT_EQ(list[0]->flagRetorno(), "N");
}

TEST_F(ProxyTest, EventsSeeTheMessagesAndTheirChangesCount) {
    RecallPeer peer;
    peer.push({.body = soap("<i><frase>original</frase></i>")});
    auto rio = newProxy();
    std::string beforeMethod, afterMethod, received;
    std::streamoff beforePos = -1, afterPos = -1;
    rio->OnBeforeExecute = [&](const std::string& method, std::stringstream& s) {
        beforeMethod = method;
        beforePos = s.tellg();
        std::string text = s.str();
        text.replace(text.find("IHSWSDL"), 7, "OUTRO");
        s.str(text);  // what is sent from now on
    };
    rio->OnAfterExecute = [&](const std::string& method, std::stringstream& s) {
        afterMethod = method;
        afterPos = s.tellg();
        received = s.str();
        s.str(soap("<i><frase>trocada</frase></i>"));  // what is parsed from now on
    };
    auto bo = CriaProxyConsultaRecall(false, peer.url(), rio);
    auto list = call(bo);

    EXPECT_EQ(beforeMethod, "obterRecalls");
    EXPECT_EQ(afterMethod, "obterRecalls");
    EXPECT_EQ(afterPos, static_cast<std::streamoff>(received.size()));
    EXPECT_GT(beforePos, 0);
    EXPECT_EQ(received, soap("<i><frase>original</frase></i>"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->frase(), "trocada");
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].body.find("<usuario xmlns=\"\">OUTRO</usuario>"), std::string::npos);
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));
}

TEST_F(ProxyTest, LargeRequestGoesWithItsLengthNotChunked) {
    RecallPeer peer;
    peer.push({.body = soap("")});
    auto rio = newProxy();
    rio->OnBeforeExecute = [](const std::string&, std::stringstream& s) {
        std::string text = s.str();
        text.insert(text.find("</chaveAcesso>"), std::string(100000, 'k'));
        s.str(text);
    };
    call(CriaProxyConsultaRecall(false, peer.url(), rio));
    auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Content-Length"), std::to_string(requests[0].body.size()));
    EXPECT_GT(requests[0].body.size(), 100000u);
    EXPECT_FALSE(requests[0].header("Transfer-Encoding").has_value());
}

struct ExchangeCase {
    const char* name;
    PeerResponse response;
    std::string message;  // "{url}" stands for the endpoint; "" for a call that succeeds
    int number;           // the error's number, -2 for errors that carry none
    bool afterRaised;
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ExchangeCase> exchangeCases() {
    const std::string fault = test::soapFault("soapenv:Server", "Chave invalida");
    return {
        {"status_404",
         {.status = 404, .reason = "Not Found", .body = "nada"},
         "Not Found (404) - '{url}'",
         404,
         false},
        {"status_text_as_sent",
         {.status = 403, .reason = "Acesso Negado Aqui", .body = ""},
         "Acesso Negado Aqui (403) - '{url}'",
         403,
         false},
        {"status_300",
         {.status = 300, .reason = "Multiple Choices", .body = ""},
         "Multiple Choices (300) - '{url}'",
         300,
         false},
        {"status_500_fault",
         {.status = 500, .reason = "Internal Server Error", .body = fault},
         "Chave invalida",
         -2,
         true},
        {"status_200_fault", {.body = fault}, "Chave invalida", -2, true},
        {"status_500_list", {.status = 500, .body = soap("<i/>")}, "", -1, true},
        {"content_type_text_html",
         {.contentType = "text/html", .body = "<html/>"},
         "Received content of invalid Content-Type setting: text/html - SOAP expects "
         "\"text/xml\"",
         200,
         false},
        {"content_type_ignores_case",
         {.contentType = "TEXT/Plain", .body = "x"},
         "Received content of invalid Content-Type setting: TEXT/Plain - SOAP expects "
         "\"text/xml\"",
         200,
         false},
        {"content_type_with_parameter_passes",
         {.contentType = "text/html; charset=utf-8", .body = "<html><body/></html>"},
         "DocumentElement http://schemas.xmlsoap.org/soap/envelope/:Envelope expected, :html "
         "found",
         -2,
         true},
        {"content_type_soap12_passes",
         {.contentType = "application/soap+xml", .body = soap("")},
         "",
         -1,
         true},
        {"content_type_missing",
         {.contentType = std::nullopt, .body = soap("")},
         "The response carries no Content-Type header - URL:{url} - SOAPAction:obterRecalls",
         0,
         false},
        {"body_not_xml", {.body = "<a>"}, "", -3, true},
    };
}

class ExchangeRules : public ProxyTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeRules, AcceptOrRefuse) {
    const ExchangeCase& c = GetParam();
    RecallPeer peer;
    peer.push(c.response);
    auto rio = newProxy();
    int afterCalls = 0;
    rio->OnAfterExecute = [&](const std::string&, std::stringstream& s) {
        ++afterCalls;
        EXPECT_EQ(s.str(), c.response.body);
    };
    Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), rio));
    std::string expected = c.message;
    if (auto at = expected.find("{url}"); at != std::string::npos)
        expected.replace(at, 5, peer.url());
    if (c.number == -3) {
        EXPECT_NE(f.message.find("\r\nLine: 1\r\n<a>"), std::string::npos) << f.message;
    } else {
        EXPECT_EQ(f.message, expected);
        EXPECT_EQ(f.number, c.number);
    }
    EXPECT_EQ(afterCalls, c.afterRaised ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExchangeRules, ::testing::ValuesIn(exchangeCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProxyTest, HttpLayerErrorCarriesUrlSoapActionAndCode) {
    std::string url;
    {
        RecallPeer closed;  // a port that nobody listens on once the peer is gone
        url = closed.url();
    }
    auto rio = newProxy();
    bool before = false, after = false;
    rio->OnBeforeExecute = [&](const std::string&, std::stringstream&) { before = true; };
    rio->OnAfterExecute = [&](const std::string&, std::stringstream&) { after = true; };
    Failure f = failureOf(CriaProxyConsultaRecall(false, url, rio));
    const std::string suffix = " - URL:" + url + " - SOAPAction:obterRecalls";
    ASSERT_GT(f.message.size(), suffix.size());
    EXPECT_EQ(f.message.substr(f.message.size() - suffix.size()), suffix);
    EXPECT_EQ(f.message.find('\n'), std::string::npos);
    EXPECT_EQ(f.number, 7);  // could not connect
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
}

// An option libcurl refuses while the call is prepared fails the call with the option's name,
// in the HTTP layer's form, before anything is sent; the half set-up handle is not kept, so the
// next call with the same settings fails the same way. (No setting of the service reaches a
// refused value: this one is set by hand.)
TEST_F(ProxyTest, RefusedLibcurlOptionFailsTheCallWithItsName) {
    RecallPeer peer;
    peer.push({.body = soap("<i><grupo>G</grupo></i>")});
    transport_.maxRedirects = -2;  // libcurl takes -1 (no bound) and up
    for (int call = 1; call <= 2; ++call) {
        Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
        EXPECT_EQ(f.message,
                  "libcurl refused CURLOPT_MAXREDIRS: A libcurl function was given a bad argument"
                  " - URL:" +
                      peer.url() + " - SOAPAction:obterRecalls")
            << "call " << call;
        EXPECT_EQ(f.number, 43) << "call " << call;  // CURLE_BAD_FUNCTION_ARGUMENT
    }
    EXPECT_TRUE(peer.requests().empty());
}

// The stall bound counts from the last byte that moved, headers and body alike, whatever came
// before it: silence that long ends the call with the HTTP layer's error, and never sooner; an
// answer that keeps moving, however slowly, is not stalled.
struct StallCase {
    const char* name;
    PeerResponse answer;
    // When the answer's last byte moves at the earliest, for the cases that stall.
    std::optional<std::chrono::milliseconds> silentFrom;
};

constexpr std::chrono::milliseconds kStallBound{2000};

std::vector<StallCase> stallCases() {
    return {
        {"SilentBeforeItsHeaders", {.body = soap(""), .stallSeconds = 60}, 0ms},
        {"HeadersAfterADelayThenSilent",
         {.body = soap(""), .delaySeconds = 1.5, .stallAfterHeadSeconds = 30},
         1500ms},
        // About 500 bytes a hundredth of a second apart: five seconds, more than twice the bound.
        {"AnswerDrippedForLongerThanTheBound", {.body = soap(""), .dripSeconds = 0.01}, {}},
    };
}

void PrintTo(const StallCase& c, std::ostream* os) {
    *os << c.name;
}

class StallClock : public ProxyTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StallClock, CountsFromTheLastByte) {
    const StallCase& c = GetParam();
    RecallPeer peer;
    peer.push(c.answer);
    auto rio = newProxy();
    rio->Transport.stallTimeout = kStallBound;
    rio->Transport.totalTimeout = std::chrono::seconds(60);
    bool after = false;
    rio->OnAfterExecute = [&](const std::string&, std::stringstream&) { after = true; };
    const auto start = std::chrono::steady_clock::now();
    const Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), rio));
    const auto took = std::chrono::steady_clock::now() - start;
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    if (!c.silentFrom) {
        EXPECT_EQ(f.message, "");
        EXPECT_TRUE(after);
        EXPECT_GT(took, kStallBound) << "the answer came sooner than the bound: nothing to tell";
        return;
    }
    EXPECT_EQ(f.number, 28) << f.message;  // operation timed out
    EXPECT_EQ(f.message.rfind("Operation stalled: no byte moved for 2000 milliseconds - URL:" +
                                  peer.url() + " - SOAPAction:obterRecalls",
                              0),
              0U)
        << f.message;
    EXPECT_FALSE(after);
    EXPECT_GE(took, *c.silentFrom + kStallBound) << tookMs << " ms";
    // libcurl looks at least once a second while nothing moves, so the call ends up to a second
    // after the bound (3 to 300 ms measured here, twelve runs at a load of 5 on two cores). The
    // ceiling leaves 4 s; libcurl's own low-speed check, which averages over the last seconds,
    // ended a 2 s bound after 8 s.
    EXPECT_LT(took, *c.silentFrom + kStallBound + 4000ms) << tookMs << " ms";
}

INSTANTIATE_TEST_SUITE_P(Cases, StallClock, ::testing::ValuesIn(stallCases()),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ProxyTest, OversizedResponseIsCutOffWhileReceiving) {
    RecallPeer peer;
    // With a Content-Length the size is known from the head; a chunked body only while it comes.
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "Content-Length");
        peer.push({.body = soap("<i><frase>" + std::string(20000, 'x') + "</frase></i>"),
                   .chunked = chunked});
        auto rio = newProxy();
        rio->Transport.maxResponseBytes = 4096;
        Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), rio));
        EXPECT_EQ(f.number, 63) << f.message;
        EXPECT_NE(f.message.find("4096"), std::string::npos);
    }
}

// Each query makes its own proxy object; successive ones share one kept-alive connection.
TEST_F(ProxyTest, SuccessiveProxiesShareOneKeptAliveConnection) {
    RecallPeer peer({.autoCampaigns = 1});
    for (int i = 0; i < 5; ++i) call(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
    auto rio = newProxy();
    auto bo = CriaProxyConsultaRecall(false, peer.url(), rio);
    call(bo);
    rio->setURL(peer.url());
    call(bo);
    EXPECT_EQ(peer.requests().size(), 7u);
    EXPECT_EQ(peer.connections().size(), 1u);
}

struct ReuseCase {
    const char* name;
    PeerResponse response;  // the answer to the second of three queries
    bool reused;            // the third query still goes over the first connection
};

void PrintTo(const ReuseCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectionAfter : public ProxyTest, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(ConnectionAfter, AnExchange) {
    const ReuseCase& c = GetParam();
    RecallPeer peer({.autoCampaigns = 1});
    call(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
    peer.push(c.response);
    failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
    EXPECT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");

    auto r = peer.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].client, r[1].client);
    EXPECT_EQ(r[1].client == r[2].client, c.reused);
    EXPECT_EQ(peer.connections().size(), c.reused ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionAfter,
    ::testing::Values(
        ReuseCase{"soap_fault_keeps_it", {.status = 500, .body = test::soapFault("c", "f")}, true},
        ReuseCase{"http_layer_failure",
                  {.body = soap(""), .headers = {{"Content-Length", "rubbish"}}},
                  false},
        ReuseCase{"refused_status", {.status = 404, .reason = "Not Found"}, false},
        ReuseCase{"refused_content_type", {.contentType = "text/html", .body = "x"}, false},
        ReuseCase{"no_content_type", {.contentType = std::nullopt, .body = soap("")}, false},
        ReuseCase{"peer_asked_to_close", {.body = soap(""), .close = true}, false}),
    [](const auto& param) { return std::string(param.param.name); });

// A kept-alive connection that the peer closed while it was idle is replaced without a failure.
TEST_F(ProxyTest, PeerClosingIdleConnectionsCostsNoQuery) {
    RecallPeer peer({.autoCampaigns = 1, .idleCloseSeconds = 0.3});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "")
            << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
    }
    EXPECT_EQ(peer.requests().size(), 3u);
    EXPECT_EQ(peer.connections().size(), 3u);
}

TEST_F(ProxyTest, IdleConnectionsCloseAfterTheIdleTimeOrOnRequest) {
    struct Case {
        const char* what;
        std::chrono::milliseconds idle;
        std::function<void()> between;
        std::size_t connections;
    };
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
    for (const Case& c :
         {Case{"idle time 0: one per query", std::chrono::milliseconds(0), [] {}, 3},
          Case{"idle time passed", std::chrono::milliseconds(300), pause, 3},
          Case{"within the idle time", std::chrono::milliseconds(60000), pause, 1},
          Case{"closed on request", std::chrono::milliseconds(60000), [] { http().closeIdle(); },
               3}}) {
        RecallTransportSettings& settings = transport_;
        settings.idleConnection = c.idle;
        RecallPeer peer({.autoCampaigns = 1});
        for (int i = 0; i < 3; ++i) {
            if (i > 0) c.between();
            call(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
        }
        EXPECT_EQ(peer.connections().size(), c.connections) << c.what;
    }
}

// A peer that trickles its answer cannot hold the call beyond the total time-out.
TEST_F(ProxyTest, SlowDripPeerEndsTheCallAtTheTotalTimeout) {
    RecallPeer peer;
    peer.push(
        {.body = soap("<i><frase>" + std::string(200, 'x') + "</frase></i>"), .dripSeconds = 0.05});
    auto rio = newProxy();
    rio->Transport.totalTimeout = std::chrono::seconds(2);
    bool after = false;
    rio->OnAfterExecute = [&](const std::string&, std::stringstream&) { after = true; };
    const auto start = std::chrono::steady_clock::now();
    Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), rio));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(f.number, 28) << f.message;  // operation timed out
    EXPECT_EQ(f.message.find("Operation timed out"), 0u) << f.message;
    EXPECT_NE(f.message.find(" - URL:" + peer.url() + " - SOAPAction:obterRecalls"),
              std::string::npos);
    EXPECT_FALSE(after);
}

// A kept-alive connection reset after a while: libcurl's retry on a new connection runs within
// what is left of the total time, and the next exchange on the same handle has the whole total
// time again.
TEST_F(ProxyTest, RetryAfterAResetStaysWithinTheTotalTimeAndLeavesItWhole) {
    RecallTransportSettings& settings = transport_;
    settings.totalTimeout = std::chrono::seconds(3);
    RecallPeer peer({.autoCampaigns = 1});
    ASSERT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");
    peer.push({.delaySeconds = 1.5, .reset = true});  // the retry is answered at once
    ASSERT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");
    // Answered after 2 s: more than the retry had left, within the whole total time.
    peer.push({.body = soap(""), .delaySeconds = 2});
    EXPECT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");
    ASSERT_EQ(peer.connections().size(), 2u);

    // The retry meets a peer that stalls: the call ends at the total time from its start, not
    // a total time after the reset (5.5 s). The ceiling lies half-way: 1.5 s over the total
    // (which libcurl's own timer keeps to the millisecond: 3.000 to 3.002 s in four runs), 1 s
    // under the fault.
    peer.push({.delaySeconds = 2.5, .reset = true});
    peer.push({.stallSeconds = 10});
    const auto start = std::chrono::steady_clock::now();
    const Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(4500));
    EXPECT_EQ(f.number, 28) << f.message;  // operation timed out
    EXPECT_EQ(peer.connections().size(), 3u);
}

TEST_F(ProxyTest, ProxyStaysUsableAfterAnError) {
    RecallPeer peer;
    peer.push({.body = test::soapFault("c", "falhou")});
    peer.push({.body = soap("<i><grupo>G</grupo></i>")});
    auto bo = CriaProxyConsultaRecall(false, peer.url(), newProxy());
    EXPECT_EQ(failureOf(bo).message, "falhou");
    auto list = call(bo);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->grupo(), "G");
    auto r = peer.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].client, r[1].client);  // a fault is an answer: the connection stays
}

TEST_F(ProxyTest, RedirectKeepsThePost) {
    RecallPeer peer;
    peer.push({.status = 307, .reason = "Temporary Redirect", .headers = {{"Location", "/outro"}}});
    peer.push({.status = 302, .reason = "Found", .headers = {{"Location", "/terceiro"}}});
    peer.push({.body = soap("<i/>")});
    EXPECT_EQ(call(CriaProxyConsultaRecall(false, peer.url(), newProxy())).size(), 1u);
    auto r = peer.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[2].requestLine, "POST /terceiro HTTP/1.1");
    EXPECT_EQ(r[2].body, r[0].body);
}

// The proxy server comes from the environment, as for any other HTTP client on the machine.
TEST_F(ProxyTest, ProxyServerFromTheEnvironment) {
    RecallPeer target;
    RecallPeer proxy({.autoCampaigns = 1});
    ::setenv("http_proxy", proxy.base().c_str(), 1);
    Failure f = failureOf(CriaProxyConsultaRecall(false, target.url(), newProxy()));
    ::unsetenv("http_proxy");
    EXPECT_EQ(f.message, "");
    auto r = proxy.requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].requestLine, "POST " + target.url() + " HTTP/1.1");
    EXPECT_TRUE(target.requests().empty());
}

TEST_F(ProxyTest, FactoryChecksTheAddress) {
    for (std::string bad : {"ftp://127.0.0.1/x", "127.0.0.1:8243/x", "file:///etc/x"}) {
        try {
            CriaProxyConsultaRecall(false, bad, newProxy());
            ADD_FAILURE() << bad;
        } catch (const ESOAPHTTPException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Invalid url '" + bad + "' - only supports 'http' and 'https' schemes");
        }
    }
    auto rio = newProxy();
    CriaProxyConsultaRecall(false, "", rio);
    EXPECT_EQ(rio->URL(), defaultRecallEndpoint());
    EXPECT_EQ(rio->URL().rfind("https://", 0), 0u);
    EXPECT_NE(rio->URL().find(":8243/services/RecallISSService_SearchWarrantyRecallV2Proxy"),
              std::string::npos);
    CriaProxyConsultaRecall(false, "HTTP://127.0.0.1:1/x", rio);
    EXPECT_EQ(rio->URL(), "HTTP://127.0.0.1:1/x");

    auto wsdl = newProxy();
    CriaProxyConsultaRecall(true, "", wsdl);
    EXPECT_EQ(wsdl->WSDLLocation(), defaultRecallWsdl());
    EXPECT_EQ(wsdl->Service, "ConsultaRecallBOService");
    EXPECT_EQ(wsdl->Port, "ConsultaRecallBO");
    EXPECT_EQ(wsdl->URL(), "");
}

TEST_F(ProxyTest, InterfaceKeepsTheProxyAlive) {
    auto rio = newProxy();
    std::weak_ptr<THTTPRIO> watch = rio;
    auto bo = CriaProxyConsultaRecall(false, "http://127.0.0.1:1/x", rio);
    rio.reset();
    EXPECT_FALSE(watch.expired());
    bo.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(ProxyTest, ProxyOfAnotherInterfaceIsNotSupported) {
    SoapInterfaceInfo other = consultaRecallInterface("urn:bo", "urn:vo");
    other.name = "OtherBO";
    auto rio = std::make_shared<THTTPRIO>(http(), other, transport_);
    std::weak_ptr<THTTPRIO> watch = rio;
    try {
        CriaProxyConsultaRecall(false, "http://127.0.0.1:1/x", std::move(rio));
        ADD_FAILURE();
    } catch (const ESoapError& e) {
        EXPECT_STREQ(e.what(), "Interface not supported");
    }
    EXPECT_TRUE(watch.expired());
}

TEST_F(ProxyTest, DescriptionModeTakesEndpointActionAndNamespace) {
    RecallPeer peer;
    const std::string wsdl =
        "<wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
        "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\" xmlns:tns=\"urn:t\">"
        "<wsdl:binding name=\"B\"><wsdl:operation name=\"obterRecalls\">"
        "<soap:operation soapAction=\"urn:acao\"/><wsdl:input><soap:body use=\"literal\" "
        "namespace=\"urn:do-wsdl\"/></wsdl:input></wsdl:operation></wsdl:binding>"
        "<wsdl:service name=\"ConsultaRecallBOService\"><wsdl:port name=\"ConsultaRecallBO\" "
        "binding=\"tns:B\"><soap:address location=\"" +
        peer.url("/real") + "\"/></wsdl:port></wsdl:service></wsdl:definitions>";
    peer.push({.body = wsdl});
    peer.push({.body = soap("<i/>")});
    auto bo = CriaProxyConsultaRecall(true, peer.url("/desc?wsdl"), newProxy());
    EXPECT_EQ(call(bo).size(), 1u);
    auto r = peer.requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].requestLine, "GET /desc?wsdl HTTP/1.1");
    EXPECT_EQ(r[1].requestLine, "POST /real HTTP/1.1");
    EXPECT_EQ(r[1].header("SOAPAction"), "\"urn:acao\"");
    EXPECT_NE(r[1].body.find("<obterRecalls xmlns=\"urn:do-wsdl\">"), std::string::npos);

    RecallPeer empty;
    empty.push({.body = "<definitions/>"});
    const std::string location = empty.url("/d");
    EXPECT_EQ(failureOf(CriaProxyConsultaRecall(true, location, newProxy())).message,
              "Unable to retrieve the URL endpoint for Service/Port "
              "'ConsultaRecallBOService'/'ConsultaRecallBO' from WSDL '" +
                  location + "'");
}

// HTTPS against certificates made for the test.
class TlsTest : public ProxyTest {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        certs_ = new test::TestCertificates(dir_->path());
    }
    static void TearDownTestSuite() {
        delete certs_;
        delete dir_;
    }
    static inline test::TempDir* dir_ = nullptr;
    static inline test::TestCertificates* certs_ = nullptr;

    Failure callOver(const test::ServerIdentity& identity, const std::string& caFile,
                     bool* afterRaised = nullptr) {
        RecallPeer peer({.identity = identity, .autoCampaigns = 2});
        auto rio = newProxy();
        rio->Transport.caFile = caFile;
        rio->OnAfterExecute = [&](const std::string&, std::stringstream&) {
            if (afterRaised) *afterRaised = true;
        };
        return failureOf(CriaProxyConsultaRecall(false, peer.url(), rio));
    }
};

TEST_F(TlsTest, TrustedThroughTheCaFile) {
    bool after = false;
    Failure f = callOver(certs_->good(), certs_->caFile(), &after);
    EXPECT_EQ(f.message, "");
    EXPECT_TRUE(after);
}

TEST_F(TlsTest, RefusedCertificatesFailInTheHttpLayer) {
    struct Refused {
        const char* what;
        const test::ServerIdentity& identity;
        std::string caFile;
    };
    for (const Refused& r : {Refused{"no extra CA", certs_->good(), ""},
                             Refused{"untrusted issuer", certs_->untrusted(), certs_->caFile()},
                             Refused{"wrong host name", certs_->wrongHost(), certs_->caFile()},
                             Refused{"expired", certs_->expired(), certs_->caFile()}}) {
        bool after = false;
        Failure f = callOver(r.identity, r.caFile, &after);
        EXPECT_TRUE(f.number == 60 || f.number == 35) << r.what << ": " << f.message;
        EXPECT_NE(f.message.find(" - SOAPAction:obterRecalls"), std::string::npos) << r.what;
        EXPECT_FALSE(after) << r.what;
    }
}

TEST_F(TlsTest, CaFileThatCannotBeUsedFailsTheCall) {
    test::TempDir dir;
    const std::string noPem = (dir.path() / "no-pem.crt").string();
    std::ofstream(noPem) << "not a certificate\n";
    struct Case {
        std::string caFile;
        std::string reason;
    };
    for (const Case& c :
         {Case{(dir.path() / "missing.crt").string(), "missing, unreadable or empty"},
          Case{noPem, "no PEM certificate in it"}}) {
        Failure f = callOver(certs_->good(), c.caFile);
        EXPECT_EQ(f.number, 77) << f.message;
        EXPECT_EQ(f.message.find("reading the CA file: " + c.caFile + ": " + c.reason + " - URL:"),
                  0u)
            << f.message;
    }
}

// A new connection to the same peer resumes the TLS session of the last one, and the trust
// store is read once: changing the CA file afterwards changes nothing for this process.
TEST_F(TlsTest, NewConnectionResumesTheSessionOverTheStoreReadOnce) {
    test::TempDir dir;
    const std::string caFile = (dir.path() / "ca.crt").string();
    fs::copy_file(certs_->caFile(), caFile);
    RecallPeer peer({.identity = certs_->good(), .autoCampaigns = 1});
    RecallTransportSettings& settings = transport_;
    settings.caFile = caFile;
    settings.idleConnection = std::chrono::milliseconds(0);  // a new connection per query
    EXPECT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");
    std::ofstream(caFile, std::ios::trunc) << "gone\n";
    EXPECT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");
    auto connections = peer.connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_FALSE(connections[0].sessionReused);
    EXPECT_TRUE(connections[1].sessionReused);
}

// The reason of a failed call, without the " - URL:... - SOAPAction:..." that follows it.
std::string reasonOf(const Failure& f) {
    return f.message.substr(0, f.message.find(" - URL:"));
}

// The peer resets the kept-alive connection when the next request arrives, and is back on the
// same port: libcurl sends the request again on a new connection. When that one's handshake
// fails, the call fails with the handshake's reason (as a first call to such a peer does), not
// with the reset of the connection given up.
TEST_F(TlsTest, KeptConnectionResetThenANewOne) {
    const Failure refused = callOver(certs_->untrusted(), certs_->caFile());
    ASSERT_EQ(refused.number, 60) << refused.message;
    RecallTransportSettings& settings = transport_;
    settings.caFile = certs_->caFile();
    for (bool trusted : {true, false}) {
        RecallPeer peer({.identity = certs_->good(), .autoCampaigns = 1});
        ASSERT_EQ(failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy())).message, "");
        peer.push({.reset = true});
        if (!trusted) peer.serve(certs_->untrusted());
        Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), newProxy()));
        auto requests = peer.requests();
        ASSERT_GE(requests.size(), 2u) << trusted;
        EXPECT_EQ(requests[0].client, requests[1].client) << "the reset one went over the kept one";
        if (trusted) {
            EXPECT_EQ(f.message, "");
            ASSERT_EQ(requests.size(), 3u);
            EXPECT_NE(requests[2].client, requests[1].client);
        } else {
            EXPECT_EQ(f.number, refused.number) << f.message;
            EXPECT_EQ(reasonOf(f), reasonOf(refused));
            EXPECT_EQ(requests.size(), 2u);
        }
    }
}

TEST_F(TlsTest, NeverRedirectedFromHttpsToHttp) {
    RecallPeer plain({.autoCampaigns = 1});
    RecallPeer peer({.identity = certs_->good()});
    peer.push(
        {.status = 307, .reason = "Temporary Redirect", .headers = {{"Location", plain.url()}}});
    auto rio = newProxy();
    rio->Transport.caFile = certs_->caFile();
    Failure f = failureOf(CriaProxyConsultaRecall(false, peer.url(), rio));
    EXPECT_GT(f.number, 0) << f.message;
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace svcw
