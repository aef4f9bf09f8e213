// Several exchanges in flight at once through the libcurl adapter's exchange set, and the proxy
// object's call in two halves over it, against the real local peer over HTTPS.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <set>
#include <string>

#include "RecallPeer.h"
#include "TestSupport.h"
#include "platform/curl/CurlHttp.h"
#include "recall/ConsultaRecallBOU.h"
#include "recall/HttpPort.h"
#include "recall/THTTPRIO.h"

namespace svcw {
namespace {

using namespace std::chrono_literals;
using test::PeerResponse;
using test::RecallPeer;

class ExchangeSetTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        certs_ = new test::TestCertificates(dir_->path());
    }
    static void TearDownTestSuite() {
        delete certs_;
        delete dir_;
    }
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(name);
        peer_ = std::make_unique<RecallPeer>(RecallPeer::Options{.identity = certs_->good()});
        transport_.caFile = certs_->caFile();
        transport_.idleConnection = 10min;  // however slowly a loaded machine runs the test
    }

    HttpRequest request(const std::string& chassis) const {
        HttpRequest r;
        r.url = peer_->url();
        r.headers = {{"SOAPAction", "\"obterRecalls\""},
                     {"Content-Type", "text/xml; charset=utf-8"}};
        r.body = "<chassi_placa>" + chassis + "</chassi_placa>";
        return r;
    }
    static PeerResponse answerFor(const std::string& chassis, double delay = 0) {
        PeerResponse r;
        r.body = test::recallResponse("<i><grupo>" + chassis + "</grupo></i>");
        r.delaySeconds = delay;
        r.forChassis = chassis;
        return r;
    }
    // Waits until every exchange of the set has ended; their outcomes in the order they came.
    static std::vector<HttpOutcome> drain(HttpExchangeSet& set) {
        std::vector<HttpOutcome> all;
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        while (set.running() > 0 && std::chrono::steady_clock::now() < giveUp)
            for (auto& o : set.wait(1s)) all.push_back(std::move(o));
        return all;
    }

    static inline test::TempDir* dir_ = nullptr;
    static inline test::TestCertificates* certs_ = nullptr;
    curl::CurlHttp http_;
    std::unique_ptr<RecallPeer> peer_;
    RecallTransportSettings transport_;
};

// Four exchanges that each take a while on at most two connections: both are opened (one
// exchange at a time would need only one), no third is, and the next set with the same
// settings sends its exchanges on the same two.
TEST_F(ExchangeSetTest, OverlapOnAtMostTheirConnectionsAndKeepThemForTheNextSet) {
    for (int round = 0; round < 2; ++round) {
        auto set = http_.openSet(transport_, 2);
        ASSERT_NE(set, nullptr);
        for (int i = 0; i < 4; ++i) {
            const std::string chassis = "R" + std::to_string(round) + "C" + std::to_string(i);
            peer_->push(answerFor(chassis, 0.3));
            set->start(static_cast<std::uint64_t>(i), request(chassis));
        }
        const auto outcomes = drain(*set);
        ASSERT_EQ(outcomes.size(), 4U);
        std::set<std::uint64_t> ids;
        for (const auto& o : outcomes) {
            ASSERT_TRUE(o.response.has_value()) << (o.error ? o.error->what() : "");
            EXPECT_EQ(o.response->status, 200);
            // Each answer came back to the exchange that asked for it.
            const std::string chassis =
                "R" + std::to_string(round) + "C" + std::to_string(o.id) + "<";
            EXPECT_NE(o.response->body.find(chassis), std::string::npos) << o.response->body;
            ids.insert(o.id);
        }
        EXPECT_EQ(ids.size(), 4U);
        EXPECT_EQ(peer_->connections().size(), 2U) << "round " << round;
    }
    EXPECT_EQ(peer_->requests().size(), 8U);
}

// After a failure the set's connections are not kept: the next set opens its own.
TEST_F(ExchangeSetTest, ConnectionsOfASetThatSawAFailureAreNotKept) {
    for (int round = 0; round < 2; ++round) {
        auto set = http_.openSet(transport_, 2);
        for (int i = 0; i < 2; ++i) {
            const std::string chassis = "D" + std::to_string(round) + std::to_string(i);
            peer_->push(answerFor(chassis, 0.3));
            set->start(static_cast<std::uint64_t>(i), request(chassis));
        }
        EXPECT_EQ(drain(*set).size(), 2U);
        if (round == 0) set->dropConnections();
    }
    EXPECT_EQ(peer_->connections().size(), 4U);
}

// An exchange that ends first is returned first, whatever the order they were started in; a
// failed one comes back as the HTTP layer's error while the others go on.
TEST_F(ExchangeSetTest, OutcomesComeInTheOrderTheExchangesEndAndAFailureStaysItsOwn) {
    auto set = http_.openSet(transport_, 4);
    peer_->push(answerFor("SLOW", 1.0));
    PeerResponse reset;
    reset.reset = true;
    reset.forChassis = "BROKEN";
    peer_->push(reset);
    peer_->push(answerFor("QUICK"));
    set->start(1, request("SLOW"));
    set->start(2, request("BROKEN"));
    set->start(3, request("QUICK"));
    const auto outcomes = drain(*set);
    ASSERT_EQ(outcomes.size(), 3U);
    EXPECT_EQ(outcomes.back().id, 1U);
    for (const auto& o : outcomes) {
        if (o.id == 2) {
            ASSERT_TRUE(o.error.has_value());
            EXPECT_FALSE(o.response.has_value());
            EXPECT_NE(std::string(o.error->what()), "");
        } else {
            ASSERT_TRUE(o.response.has_value()) << o.id;
            EXPECT_FALSE(o.error.has_value());
        }
    }
}

// Answers that together pass what the set holds at once (one answer's cap) are taken one after
// another, each whole, and none is taken for stalled while it waits.
TEST_F(ExchangeSetTest, LargeAnswersPastTheBoundAreTakenOneAfterAnotherEachWhole) {
    transport_.maxResponseBytes = 3U * 1024U * 1024U;
    transport_.stallTimeout = 1s;
    auto set = http_.openSet(transport_, 4);
    std::vector<std::string> bodies;
    for (int i = 0; i < 4; ++i) {
        const std::string chassis = "BIG" + std::to_string(i);
        PeerResponse r = answerFor(chassis);
        // 2 MiB each: two would pass the bound together.
        r.body =
            test::recallResponse("<i><grupo>" + chassis + "</grupo><frase>" +
                                 std::string(2U * 1024U * 1024U, char('a' + i)) + "</frase></i>");
        bodies.push_back(r.body);
        peer_->push(r);
        set->start(static_cast<std::uint64_t>(i), request(chassis));
    }
    const auto outcomes = drain(*set);
    ASSERT_EQ(outcomes.size(), 4U);
    for (const auto& o : outcomes) {
        ASSERT_TRUE(o.response.has_value()) << (o.error ? o.error->what() : "");
        EXPECT_TRUE(o.response->body == bodies.at(o.id)) << "answer " << o.id << " not whole";
    }
}

// The call in two halves over a set reads what the whole call reads and fails as it fails.
TEST_F(ExchangeSetTest, CallInTwoHalvesReadsAndFailsAsTheWholeCall) {
    auto set = http_.openSet(transport_, 2);
    auto proxy = [&] {
        auto rio = std::make_shared<THTTPRIO>(http_, consultaRecallInterface(), transport_);
        (void)CriaProxyConsultaRecall(false, peer_->url(), rio);
        return rio;
    };
    auto good = proxy();
    auto refused = proxy();
    std::string captured;
    good->OnAfterExecute = [&](const std::string&, std::stringstream& s) { captured = s.str(); };
    PeerResponse notFound;
    notFound.status = 404;
    notFound.reason = "Not Found";
    notFound.contentType = "text/html";
    notFound.forChassis = "GONE";
    peer_->push(notFound);
    peer_->push(answerFor("GOOD"));
    set->start(1, good->beginObterRecalls(FiltroTipoType::C, "GOOD", "X", "1", "U", "K", "7"));
    set->start(2, refused->beginObterRecalls(FiltroTipoType::C, "GONE", "X", "1", "U", "K", "7"));
    for (auto& o : drain(*set)) {
        if (o.id == 1) {
            const auto list = good->endObterRecalls(std::move(o));
            ASSERT_EQ(list.size(), 1U);
            EXPECT_EQ(list[0]->grupo(), "GOOD");
            EXPECT_NE(captured.find("<grupo>GOOD</grupo>"), std::string::npos);
        } else {
            try {
                (void)refused->endObterRecalls(std::move(o));
                ADD_FAILURE() << "no error";
            } catch (const ESOAPHTTPException& e) {
                EXPECT_EQ(std::string(e.what()), "Not Found (404) - '" + peer_->url() + "'");
                EXPECT_EQ(e.StatusCode, 404);
            }
        }
    }
    // A layer error carries the endpoint and the SOAPAction as the whole call's does.
    auto broken = proxy();
    HttpOutcome failed;
    (void)broken->beginObterRecalls(FiltroTipoType::C, "X", "X", "1", "U", "K", "7");
    failed.error.emplace(7, "Couldn't connect to server");
    try {
        (void)broken->endObterRecalls(std::move(failed));
        ADD_FAILURE() << "no error";
    } catch (const ESOAPHTTPException& e) {
        EXPECT_EQ(std::string(e.what()), "Couldn't connect to server - URL:" + peer_->url() +
                                             " - SOAPAction:obterRecalls");
        EXPECT_EQ(e.StatusCode, 7);
    }
}

}  // namespace
}  // namespace svcw
