// The recall cycle on real databases against the scripted local peer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "FakeMonotonicClock.h"
#include "ModuleFixture.h"
#include "RecallPeer.h"
#include "TestDatabases.h"
#include "data/DatabaseError.h"
#include "recall/UComum.h"

namespace svcw::test {
namespace {

struct Item {
    std::string grupo, frase, status, flag;
};

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string items(const std::vector<std::optional<Item>>& list) {
    std::string xml;
    for (const auto& i : list) {
        if (!i) {
            xml += "<item xsi:nil=\"true\"/>";
            continue;
        }
        xml += "<item><frase>" + xmlEscape(i->frase) +
               "</frase><qtdLinhas>1</qtdLinhas>"
               "<tipo>R</tipo><status>" +
               xmlEscape(i->status) + "</status><grupo>" + xmlEscape(i->grupo) +
               "</grupo><dsRetorno>OK</dsRetorno><flagRetorno>" + xmlEscape(i->flag) +
               "</flagRetorno></item>";
    }
    return xml;
}

PeerResponse answer(const std::vector<std::optional<Item>>& list) {
    PeerResponse r;
    r.body = recallResponse(items(list));
    return r;
}

// The text of an element of a request body, "" when it is empty or absent.
std::string element(const std::string& body, const std::string& name) {
    const std::size_t open = body.find("<" + name);
    if (open == std::string::npos) return {};
    const std::size_t gt = body.find('>', open);
    if (body[gt - 1] == '/') return {};
    return body.substr(gt + 1, body.find("</", gt) - gt - 1);
}

const char* const kFirst = "Iniciando Consulta na tabela de pendendentes.[INT_CHAMADA_RECALL]";
const char* const kNone = "Nenhuma Consulta pendente encontrada";
const char* const kNoneToServe = "Nenhuma Consulta pendente a atender agora";
const char* const kWithoutChassis = "Consultas pendentes sem chassi ignoradas: 2";

class RecallCycleTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        db_ = std::make_unique<TestDatabase>(GetParam(), fx_.dir());
        if (!db_->available()) GTEST_SKIP() << db_->skipReason();
        fx_.make(peer_.url(), db_->driversFile);
        ASSERT_TRUE(
            fx_.dm().ConectaBanco(db_->banco, db_->host, db_->database, db_->user, db_->password))
            << fx_.dm().errorMessage();
    }
    TdmSvTavro& dm() { return fx_.dm(); }

    ModuleFixture fx_;
    RecallPeer peer_;
    std::unique_ptr<TestDatabase> db_;
};

TEST_P(RecallCycleTest, NoPendingRequestLogsTwoLinesAndCallsNothing) {
    db_->addRequest("DONE");
    db_->exec("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'S'");
    dm().ConsultaRecall();
    EXPECT_EQ(fx_.logMessages(), (std::vector<std::string>{kFirst, kNone}));
    EXPECT_TRUE(peer_.requests().empty());
}

TEST_P(RecallCycleTest, RequestsAreHandledOneAfterTheOtherWithEveryLogLineInOrder) {
    db_->addRequest("CH1", "1234", "KEY1", "7");
    db_->addRequest("CH2", "5678", "KEY2", "8");
    db_->addRequest("CH2", "5678", "KEY2", "8");  // the same chassis: one call marks both
    db_->exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('CH1', 'OLD')");
    peer_.push(answer({Item{"G1", "Frase 1", "A", "S"}, Item{"G2", "Frase 2", "", "N"}}));
    peer_.push(answer({Item{"G3", "Frase 3", "P", "S"}}));

    dm().ConsultaRecall();

    const auto reqs = peer_.requests();
    ASSERT_EQ(reqs.size(), 2U);
    EXPECT_EQ(element(reqs[0].body, "chassi_placa"), "CH1");
    EXPECT_EQ(element(reqs[0].body, "concessionaria"), "1234");
    EXPECT_EQ(element(reqs[0].body, "chaveAcesso"), "KEY1");
    EXPECT_EQ(element(reqs[0].body, "numOpcao"), "7");
    EXPECT_EQ(element(reqs[0].body, "usuario"), "IHSWSDL");
    EXPECT_EQ(element(reqs[0].body, "flag_Recall_Campanha"), "X");
    EXPECT_EQ(element(reqs[0].body, "filtroTipo"), "C");
    EXPECT_EQ(element(reqs[1].body, "chassi_placa"), "CH2");

    EXPECT_EQ(db_->campaigns("CH1"),
              (std::vector<Row>{{"G1", "Frase 1", "A"}, {"G2", "Frase 2", std::nullopt}}));
    EXPECT_EQ(db_->campaigns("CH2"), (std::vector<Row>{{"G3", "Frase 3", "P"}}));
    // Only the first element's flag is written.
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{"S"}));
    EXPECT_EQ(db_->status("CH2"), (std::vector<std::optional<std::string>>{"S", "S"}));

    const auto log = fx_.logMessages();
    ASSERT_EQ(log.size(), 17U);
    EXPECT_EQ(log[0], kFirst);
    EXPECT_EQ(log[1], "Preparando Consulta para o chassi CH1");
    EXPECT_EQ(log[2].rfind("xml de Retorno: <?xml", 0), 0U);
    const std::vector<std::string> rest(log.begin() + 3, log.begin() + 9);
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "Consultou WebService", "preparabndo Atualização",
                        "Limpou dados anteriores", "Obteve Retorno",
                        "Preparando para atualizar. Campanha [G1]. Frase [Frase 1]. Status [A]",
                        "Preparando para atualizar. Campanha [G2]. Frase [Frase 2]. Status []"}));
    EXPECT_EQ(log[9], "Preparando Consulta para o chassi CH2");
    EXPECT_EQ(log.back(), kNone);
    // The captured request is what went on the wire.
    EXPECT_EQ(dm().recallQuery().XMLGerado, reqs[1].body);
    EXPECT_EQ(log[2],
              "xml de Retorno: " +
                  answer({Item{"G1", "Frase 1", "A", "S"}, Item{"G2", "Frase 2", "", "N"}}).body);
}

// The service's watchdog is fed from here: a long cycle that keeps moving signals before every
// request, not only once per cycle.
TEST_P(RecallCycleTest, ProgressIsSignalledBeforeEachRequestIsLookedFor) {
    db_->addRequest("CH1");
    db_->addRequest("CH2");
    peer_.push(answer({Item{"G1", "Frase 1", "A", "S"}}));
    peer_.push(answer({Item{"G2", "Frase 2", "A", "S"}}));
    std::vector<std::size_t> callsSeen;
    fx_.onCycleProgress = [&] { callsSeen.push_back(peer_.requests().size()); };
    dm().ConsultaRecall();
    EXPECT_EQ(callsSeen, (std::vector<std::size_t>{0, 1, 2}));
}

TEST_P(RecallCycleTest, InterruptedCycleEndsAfterTheRequestInHandAndLeavesTheRestPending) {
    db_->addRequest("CH1");
    db_->addRequest("CH2");
    db_->addRequest("CH3");
    peer_.push(answer({Item{"G1", "Frase 1", "A", "S"}}));
    dm().interruptCycle(true);  // as a stop does while a cycle runs
    dm().ConsultaRecall();

    ASSERT_EQ(peer_.requests().size(), 1U);
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{"S"}));
    EXPECT_EQ(db_->status("CH2"), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(db_->status("CH3"), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(fx_.logMessages().back(),
              "Preparando para atualizar. Campanha [G1]. Frase [Frase 1]. Status [A]");

    // Nothing is lost: the next cycle takes the requests left behind.
    dm().interruptCycle(false);
    peer_.push(answer({Item{"G2", "Frase 2", "A", "S"}}));
    peer_.push(answer({Item{"G3", "Frase 3", "A", "N"}}));
    dm().ConsultaRecall();
    EXPECT_EQ(db_->status("CH2"), (std::vector<std::optional<std::string>>{"S"}));
    EXPECT_EQ(db_->status("CH3"), (std::vector<std::optional<std::string>>{"N"}));
    EXPECT_EQ(fx_.logMessages().back(), kNone);
}

TEST_P(RecallCycleTest, CampaignFieldsAreTrimmedDefaultedAndStoredUnchanged) {
    const std::string chassi = "9BW'Z\"Z;Z";
    db_->addRequest(chassi);
    peer_.push(answer({Item{" G0 ", "\t it's \"quoted\" ", "  xyz", "F'1"},
                       std::nullopt,  // absent: skipped, positions keep counting
                       Item{"  ", "Frase; drop table INT_RECALL_VEICULO", " ", "ignored"},
                       Item{"", "Çãé", " ópq", ""}}));
    dm().ConsultaRecall();
    EXPECT_EQ(db_->campaigns(chassi),
              (std::vector<Row>{{"G0", "it's \"quoted\"", "x"},
                                {"SGRUPO2", "Frase; drop table INT_RECALL_VEICULO", std::nullopt},
                                {"SGRUPO3", "Çãé", "ó"}}));
    EXPECT_EQ(db_->status(chassi), (std::vector<std::optional<std::string>>{"F'1"}));
    const auto log = fx_.logMessages();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.rfind("Preparando para atualizar.", 0) == 0;
                            }),
              3);
}

TEST_P(RecallCycleTest, EmptyListClearsTheChassisAndWritesTheEmptyFlag) {
    db_->addRequest("CH1");
    db_->exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('CH1', 'OLD')");
    peer_.push(answer({}));
    dm().ConsultaRecall();
    EXPECT_TRUE(db_->campaigns("CH1").empty());
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{""}));
    const auto log = fx_.logMessages();
    EXPECT_EQ(std::find(log.begin(), log.end(), "Obteve Retorno"), log.end());
    EXPECT_EQ(log.back(), kNone);
}

// A failed call is no answer: the failed chassis keeps its campaigns and its request stays
// pending, and no campaign of the chassis before it is written under it.
TEST_P(RecallCycleTest, FailedCallAfterASuccessfulOneChangesNothingForTheFailedChassis) {
    db_->addRequest("GOOD");
    db_->addRequest("BAD");
    db_->exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('BAD', 'OLD')");
    peer_.push(answer({Item{"G1", "F1", "A", "S"}}));
    PeerResponse fault;
    fault.status = 500;
    fault.reason = "Internal Server Error";
    fault.body = soapFault("soapenv:Server", "recall backend down");
    peer_.push(fault);
    try {
        dm().ConsultaRecall();
        ADD_FAILURE() << "the cycle did not fail";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).find("recall backend down"), 0U) << e.what();
    }
    EXPECT_EQ(db_->campaigns("GOOD").size(), 1U);
    EXPECT_EQ(db_->campaigns("BAD"), (std::vector<Row>{{"OLD", std::nullopt, std::nullopt}}));
    EXPECT_EQ(db_->status("BAD"), (std::vector<std::optional<std::string>>{std::nullopt}));
    const auto log = fx_.logMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), "preparabndo Atualização"), 1);  // GOOD's
    EXPECT_EQ(log.back().rfind("xml de Retorno: ", 0), 0U);
}

// A pending row without a chassis can be neither asked about nor marked: it is never sent, one
// line a cycle says so, and the requests behind it are served in the same cycle.
TEST_P(RecallCycleTest, RowsWithoutChassisAreNeverSentAndTheOthersGoOn) {
    db_->addRequest(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    db_->addRequest("");
    db_->addRequest("LATER");
    peer_.autoAnswer(1);
    for (int cycle = 0; cycle < 2; ++cycle) {
        SCOPED_TRACE(cycle);
        fx_.clearLog();
        dm().ConsultaRecall();
        const auto log = fx_.logMessages();
        EXPECT_EQ(std::count(log.begin(), log.end(), kWithoutChassis), 1);
        EXPECT_EQ(log.back(), kNoneToServe);
    }
    const auto reqs = peer_.requests();
    ASSERT_EQ(reqs.size(), 1U);
    EXPECT_EQ(element(reqs[0].body, "chassi_placa"), "LATER");
    EXPECT_EQ(db_->status("LATER"), (std::vector<std::optional<std::string>>{"S"}));
}

// During an outage every call fails: each cycle makes one failing call and ends; once every
// request waits for its retry, a cycle calls nothing, says so in one line, and does not fail.
TEST_P(RecallCycleTest, OutageCostsOneFailingCallACycle) {
    for (const char* c : {"CH1", "CH2", "CH3"}) db_->addRequest(c);
    dm().setRetryDelays({std::chrono::minutes(1), std::chrono::minutes(5)});
    for (std::size_t cycle = 1; cycle <= 3; ++cycle) {
        EXPECT_ANY_THROW(dm().ConsultaRecall()) << cycle;  // the peer answers 503
        EXPECT_EQ(peer_.requests().size(), cycle);
    }
    fx_.clearLog();
    dm().ConsultaRecall();
    EXPECT_EQ(peer_.requests().size(), 3U);
    const auto log = fx_.logMessages();
    ASSERT_EQ(log.size(), 3U);
    EXPECT_EQ(log[1].rfind("Consultas adiadas após falha: CH1 (até ", 0), 0U) << log[1];
    EXPECT_NE(log[1].find(", CH3 (até "), std::string::npos) << log[1];
    EXPECT_EQ(log[2], kNoneToServe);
    for (const char* c : {"CH1", "CH2", "CH3"})
        EXPECT_EQ(db_->status(c), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_P(RecallCycleTest, RetornaXmlCallsTheServiceAndTouchesNoTable) {
    db_->exec("insert into INT_RECALL_VEICULO (CHASSI, CAMPANHA) values ('CH1', 'OLD')");
    peer_.autoAnswer(2);
    const std::string xml = dm().recallQuery().Retorna_XML("CH1");
    ASSERT_EQ(peer_.requests().size(), 1U);
    EXPECT_EQ(xml, peer_.requests()[0].body);
    EXPECT_EQ(db_->campaigns("CH1").size(), 1U);
    const auto log = fx_.logMessages();
    EXPECT_EQ(std::find(log.begin(), log.end(), "preparabndo Atualização"), log.end());
    EXPECT_EQ(log.back(), "Consultou WebService");
}

TEST_P(RecallCycleTest, MissingColumnEndsTheCycleWithTheFieldError) {
    db_->exec(
        "create table INT_CHAMADA_RECALL2 (NUMERO_DN varchar(10), CHAVE_ACESSO varchar(10), "
        "CHASSI varchar(10), STATUS_CONSISTENCIA varchar(10))");
    db_->exec("drop table INT_CHAMADA_RECALL");
    db_->exec(
        "create table INT_CHAMADA_RECALL (NUMERO_DN varchar(10), CHAVE_ACESSO varchar(10), "
        "CHASSI varchar(10), STATUS_CONSISTENCIA varchar(10))");
    db_->exec("insert into INT_CHAMADA_RECALL (CHASSI) values ('CH1')");
    dm().connection().close();  // forget what the connection knew of the old table
    try {
        dm().ConsultaRecall();
        ADD_FAILURE() << "the cycle did not fail";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), "sdsConsulta: Field 'NUM_OPCAO' not found");
    }
    EXPECT_TRUE(peer_.requests().empty());
    EXPECT_FALSE(dm().pendingDataSet().active());
}

TEST_P(RecallCycleTest, ClosedConnectionIsOpenedByTheCycleWithTheSettingsLastApplied) {
    db_->addRequest("CH1");
    peer_.autoAnswer(1);
    dm().connection().close();
    dm().ConsultaRecall();
    EXPECT_TRUE(dm().connection().connected());
    EXPECT_EQ(db_->status("CH1"), (std::vector<std::optional<std::string>>{"S"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RecallCycleTest,
                         ::testing::Values(Backend::Sqlite, Backend::FirebirdEmbedded,
                                           Backend::firebirdServer, Backend::OdbcSqlite,
                                           Backend::OdbcPostgres),
                         [](const auto& param) { return backendName(param.param); });

// Where the database stores the empty text as NULL, a request answered with an empty list
// stays pending: it is not taken again in the same cycle, and the requests behind it are.
TEST(RecallCycleEmptyAsNullTest, StillPendingRequestIsNotRetakenNorBlocksTheOthers) {
    ModuleFixture fx;
    TestDatabase db(Backend::Sqlite, fx.dir());
    db.exec(
        "create trigger EMPTY_IS_NULL after update on INT_CHAMADA_RECALL "
        "when NEW.STATUS_CONSISTENCIA = '' begin "
        "update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = NULL where rowid = NEW.rowid; "
        "end");
    db.addRequest("EMPTY");
    db.addRequest("NEXT");
    RecallPeer peer;
    peer.push(answer({}));
    peer.push(answer({Item{"G1", "F1", "A", "S"}}));
    fx.make(peer.url(), db.driversFile);
    ASSERT_TRUE(fx.dm().ConectaBanco(db.banco, db.host, db.database, db.user, db.password));

    fx.dm().ConsultaRecall();
    EXPECT_EQ(peer.requests().size(), 2U);
    EXPECT_EQ(db.status("EMPTY"), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(db.status("NEXT"), (std::vector<std::optional<std::string>>{"S"}));
    EXPECT_EQ(fx.logMessages().back(), kNoneToServe);  // one is still pending

    // The next cycle asks for it again.
    peer.push(answer({Item{"G9", "F9", "A", "S"}}));
    fx.dm().ConsultaRecall();
    EXPECT_EQ(peer.requests().size(), 3U);
    EXPECT_EQ(db.status("EMPTY"), (std::vector<std::optional<std::string>>{"S"}));
}

// The seconds since midnight of the last "HH:MM:SS" (or "H:MM:SS") in text, -1 when there is
// none. Read by hand: std::regex draws a false -Wmaybe-uninitialized from GCC 12 in the
// sanitizer build.
int secondsOfDay(const std::string& text) {
    // The number written with n digits at `at`, or -1.
    const auto number = [&text](std::size_t at, std::size_t n) {
        if (at + n > text.size()) return -1;
        int value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const auto colon = [&text](std::size_t at) { return at < text.size() && text[at] == ':'; };
    int found = -1;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = 1;
        for (const std::size_t h : {std::size_t{2}, std::size_t{1}}) {  // two hour digits first
            const int hours = number(i, h), minutes = number(i + h + 1, 2),
                      seconds = number(i + h + 4, 2);
            if (hours >= 0 && colon(i + h) && minutes >= 0 && colon(i + h + 3) && seconds >= 0) {
                found = hours * 3600 + minutes * 60 + seconds;
                length = h + 6;
                break;
            }
        }
        i += length;
    }
    return found;
}

// A chassis that failed at failedAt and keeps failing: each wait is the double of the one
// before, from 30 s up to 15 minutes. Just before a wait ends the chassis is passed over; when
// it ends the chassis is asked.
void expectWaitsDoubleUpToTheBound(ModuleFixture& fx, const RecallPeer& peer,
                                   FakeMonotonicClock& clock, SteadyTime failedAt) {
    using namespace std::chrono_literals;
    for (const std::chrono::milliseconds wait :
         std::vector<std::chrono::milliseconds>{30s, 1min, 2min, 4min, 8min, 15min, 15min}) {
        SCOPED_TRACE(std::to_string(wait.count() / 1000) + " s after the last failure");
        const std::size_t asked = peer.requests().size();
        clock.value = failedAt + wait - 1s;
        EXPECT_NO_THROW(fx.dm().ConsultaRecall());
        EXPECT_EQ(peer.requests().size(), asked) << "asked before its wait ended";
        clock.value = failedAt + wait;
        EXPECT_ANY_THROW(fx.dm().ConsultaRecall());
        ASSERT_EQ(peer.requests().size(), asked + 1) << "not asked when its wait ended";
        failedAt = clock.value;
    }
}

// An outage on the module's own clock: twelve chassis fail one after the other; the cycle that
// then serves a good request selects twice but writes one line of the waiting ones, naming ten
// with the time each is due; the waits of a chassis that keeps failing double from 30 s up to
// 15 minutes and stay there.
TEST(RecallCycleOutageTest, WaitingRequestsAreLoggedOnceACycleAndTheirWaitsDoubleUpToTheBound) {
    using namespace std::chrono_literals;
    FakeMonotonicClock clock;
    ModuleFixture fx(clock);
    TestDatabase db(Backend::Sqlite, fx.dir());
    std::vector<std::string> failing;
    for (int i = 1; i <= 12; ++i) failing.push_back((i < 10 ? "CH0" : "CH") + std::to_string(i));
    for (const auto& c : failing) db.addRequest(c);
    RecallPeer peer;  // with nothing scripted it answers 503
    fx.make(peer.url(), db.driversFile);
    ASSERT_TRUE(fx.dm().ConectaBanco(db.banco, db.host, db.database, db.user, db.password));

    // One failing call a cycle, a second apart: CHk fails at t0 + (k - 1) s.
    const SteadyTime t0 = clock.now();
    for (std::size_t i = 0; i < failing.size(); ++i) {
        EXPECT_ANY_THROW(fx.dm().ConsultaRecall());
        ASSERT_EQ(peer.requests().size(), i + 1);
        clock.advance(1s);
    }

    // At t0 + 12 s a good request comes: the cycle selects it, serves it and selects again.
    db.addRequest("GOOD");
    peer.push(answer({Item{"G1", "F1", "A", "S"}}));
    fx.clearLog();
    fx.dm().ConsultaRecall();
    ASSERT_EQ(peer.requests().size(), 13U);
    EXPECT_EQ(db.status("GOOD"), (std::vector<std::optional<std::string>>{"S"}));
    const auto log = fx.logMessages();
    EXPECT_EQ(log.back(), kNoneToServe);
    const std::string prefix = "Consultas adiadas após falha: ";
    std::vector<std::string> waitingLines;
    for (const auto& l : log)
        if (l.rfind(prefix, 0) == 0) waitingLines.push_back(l);
    ASSERT_EQ(waitingLines.size(), 1U) << "one line a cycle, however often it selects";
    // The raw line, for its own time stamp.
    const std::string raw = readFile(fx.logFile());
    const std::size_t at = raw.find(prefix);
    const std::string stamp = raw.substr(raw.rfind('\n', at) + 1, at - raw.rfind('\n', at) - 1);
    const int written = secondsOfDay(stamp);
    ASSERT_GE(written, 0) << stamp;

    const std::string& line = waitingLines[0];
    static const std::string more = " e mais 2";
    ASSERT_GE(line.size(), more.size());
    EXPECT_EQ(line.substr(line.size() - more.size()), more) << line;
    std::string names = line.substr(prefix.size(), line.size() - prefix.size() - more.size());
    std::vector<std::string> entries;
    for (std::size_t pos = 0; pos <= names.size();) {
        std::size_t end = names.find(", ", pos);
        if (end == std::string::npos) end = names.size();
        entries.push_back(names.substr(pos, end - pos));
        pos = end + 2;
    }
    ASSERT_EQ(entries.size(), 10U) << line;
    for (int k = 1; k <= 10; ++k) {
        const std::string& e = entries[k - 1];
        SCOPED_TRACE(e);
        EXPECT_EQ(e.rfind(failing[k - 1] + " (até ", 0), 0U);
        // Due at t0 + (k - 1) s + 30 s, that is 17 + k seconds after the cycle's moment; the
        // line's stamp is taken a moment after the due times are worked out.
        const int wait = (secondsOfDay(e) - written + 24 * 3600) % (24 * 3600);
        EXPECT_TRUE(wait == 17 + k || wait == 17 + k - 1) << "due in " << wait << " s";
    }

    // The other chassis are answered elsewhere; CH01 keeps failing.
    db.exec("update INT_CHAMADA_RECALL set STATUS_CONSISTENCIA = 'S' where CHASSI <> 'CH01'");
    expectWaitsDoubleUpToTheBound(fx, peer, clock, t0);
}

// The same waits when several look-ups may be in flight: that cycle records its failures and
// successes on its own path.
TEST(RecallCycleOutageTest, InFlightCycleWaitsDoubleUpToTheBoundToo) {
    FakeMonotonicClock clock;
    ModuleFixture fx(clock);
    TestDatabase db(Backend::Sqlite, fx.dir());
    db.addRequest("CH01");
    RecallPeer peer;  // with nothing scripted it answers 503
    DataModuleSettings settings;
    settings.recall.endWeb = peer.url();
    settings.recall.maxInFlight = 4;
    settings.driversFile = db.driversFile;
    fx.make(std::move(settings), true);
    ASSERT_TRUE(fx.dm().ConectaBanco(db.banco, db.host, db.database, db.user, db.password));

    const SteadyTime failedAt = clock.now();
    EXPECT_ANY_THROW(fx.dm().ConsultaRecall());
    ASSERT_EQ(peer.requests().size(), 1U);
    expectWaitsDoubleUpToTheBound(fx, peer, clock, failedAt);
}

// The Firebird server stopped in the middle of a run: cycles fail (and are logged by the
// caller, as the service's timer does); started again, polling resumes by itself; no request is
// lost or marked without its campaigns.
TEST(RecallCycleFirebirdFaultTest, ServerStoppedAndStartedDuringARun) {
    const char* control = std::getenv("SVCWSTAVRO_TEST_FB_CONTROL");
    if (control == nullptr) GTEST_SKIP() << "no Firebird server control";
    ModuleFixture fx;
    TestDatabase db(Backend::firebirdServer, fx.dir());
    for (const char* c : {"A", "B", "C"}) db.addRequest(c);
    RecallPeer peer;
    peer.push(answer({Item{"GA", "FA", "A", "S"}}));
    // B's answer comes late: the server is stopped while the cycle waits for it.
    PeerResponse late = answer({Item{"GB", "FB", "A", "S"}});
    late.delaySeconds = 8;
    peer.push(late);
    peer.autoAnswer(2);
    fx.dm().recallQuery().setIdEndWeb(peer.url());
    // B's failed update would keep it waiting; here it is tried again at the next cycle.
    fx.dm().setRetryDelays({std::chrono::milliseconds(0), std::chrono::milliseconds(0)});
    ASSERT_TRUE(fx.dm().ConectaBanco(db.banco, db.host, db.database, db.user, db.password));

    auto timerTick = [&]() -> bool {
        try {
            fx.dm().ConsultaRecall();
            return true;
        } catch (const std::exception& e) {
            fx.dm().GravaMensagemLog(e.what());
            return false;
        }
    };
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        for (int i = 0; i < 600 && peer.requests().size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        runCommand(std::string("bash '") + control + "' stop");
        stopped = true;
    });
    const bool first = timerTick();
    stopper.join();
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(first);
    EXPECT_FALSE(timerTick());  // the server is still down

    runCommand(std::string("bash '") + control + "' start");
    bool resumed = false;
    for (int i = 0; i < 10 && !resumed; ++i) resumed = timerTick();
    EXPECT_TRUE(resumed);

    EXPECT_EQ(db.campaigns("A"), (std::vector<Row>{{"GA", "FA", "A"}}));
    for (const char* c : {"A", "B", "C"}) {
        SCOPED_TRACE(c);
        EXPECT_EQ(db.status(c), (std::vector<std::optional<std::string>>{"S"}));
    }
    EXPECT_EQ(db.campaigns("B").size(), 2U);  // from the auto answer of the retry
    EXPECT_EQ(db.campaigns("C").size(), 2U);
}

}  // namespace
}  // namespace svcw::test
