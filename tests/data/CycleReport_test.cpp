// What a recall cycle reports of itself, on a real database against the scripted local peer:
// the look-ups answered and failed, the pending requests as the cycle saw them, whether the
// database was reached, and the error that ended the cycle.

#include <gtest/gtest.h>

#include <chrono>

#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

using namespace std::chrono_literals;

PeerResponse answered() {
    PeerResponse r;
    r.body = recallResponse(
        "<item><frase>F</frase><qtdLinhas>1</qtdLinhas><tipo>R</tipo><status>A</status>"
        "<grupo>G</grupo><dsRetorno>OK</dsRetorno><flagRetorno>S</flagRetorno></item>");
    return r;
}

PeerResponse fault() {
    PeerResponse r;
    r.status = 500;
    r.reason = "Internal Server Error";
    r.body = soapFault("soapenv:Server", "recall backend down");
    return r;
}

class CycleReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fx_.make(peer_.url(), db_.driversFile);
        dm().setRetryDelays({10min, 10min});
        ASSERT_TRUE(dm().ConectaBanco(db_.banco, db_.host, db_.database, db_.user, db_.password))
            << dm().errorMessage();
    }
    TdmSvTavro& dm() { return fx_.dm(); }

    // Runs one cycle; the report whether or not an error ended it.
    CycleReport cycle() {
        CycleReport report;
        report.lastError = "left from before";
        report.answered = 99;
        try {
            dm().ConsultaRecall(report);
        } catch (const std::exception& e) {
            EXPECT_EQ(report.lastError, e.what());
        }
        return report;
    }

    ModuleFixture fx_;
    TestDatabase db_{Backend::Sqlite, fx_.dir()};
    RecallPeer peer_;
};

// One answered, one failed: the failure ends the cycle, and the report counts the table as the
// cycle's first look saw it. The next cycle, clean, counts the failed one as waiting.
TEST_F(CycleReportTest, CountsLookUpsAndThePendingRequestsSeen) {
    db_.addRequest("GOOD");
    db_.addRequest("BAD");
    db_.addRequest("LATER");
    db_.addRequest(std::nullopt);
    peer_.push(answered());
    peer_.push(fault());

    CycleReport r = cycle();
    EXPECT_EQ(r.answered, 1);
    EXPECT_EQ(r.failed, 1);
    EXPECT_TRUE(r.tableSeen);
    EXPECT_EQ(r.pending, 4U);
    EXPECT_EQ(r.waitingRetry, 0U);
    EXPECT_EQ(r.withoutChassis, 1U);
    EXPECT_TRUE(r.databaseReached);
    EXPECT_NE(r.lastError.find("recall backend down"), std::string::npos) << r.lastError;

    peer_.push(answered());
    r = cycle();
    EXPECT_EQ(r.answered, 1);  // LATER
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(r.tableSeen);
    EXPECT_EQ(r.pending, 2U);  // as the cycle's last look saw them: BAD and the one without
    EXPECT_EQ(r.waitingRetry, 1U);
    EXPECT_EQ(r.withoutChassis, 1U);
    EXPECT_TRUE(r.databaseReached);
    EXPECT_EQ(r.lastError, "");
}

TEST_F(CycleReportTest, NothingPendingIsACleanEmptyReport) {
    const CycleReport r = cycle();
    EXPECT_EQ(r.answered, 0);
    EXPECT_EQ(r.failed, 0);
    EXPECT_TRUE(r.tableSeen);
    EXPECT_EQ(r.pending, 0U);
    EXPECT_TRUE(r.databaseReached);
    EXPECT_EQ(r.lastError, "");
}

// A database that cannot be opened: nothing seen, not reached, the open's error kept.
TEST_F(CycleReportTest, UnreachableDatabaseIsReportedWithItsError) {
    dm().ConectaBanco(db_.banco, db_.host, fx_.dir().file("no-such-folder/recall.db"), db_.user,
                      db_.password);
    const CycleReport r = cycle();
    EXPECT_FALSE(r.tableSeen);
    EXPECT_FALSE(r.databaseReached);
    EXPECT_EQ(r.answered, 0);
    EXPECT_EQ(r.failed, 0);
    EXPECT_FALSE(r.lastError.empty());
    EXPECT_TRUE(peer_.requests().empty());
}

}  // namespace
}  // namespace svcw::test
