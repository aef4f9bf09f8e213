/*
 * Feeds SOAP responses, written out as strings, to readObterRecallsResponse and compares what
 * comes back. Small builders nest a fragment into a full message, and outcome turns either result,
 * a list or an ESoapError, into one string, so a single table of cases covers both. Separate tests
 * look at what that string loses or cannot show: fault fields, the layout of parse errors, the
 * document's encoding and the handling of entities. Messages with explosive entity definitions are
 * parsed in a forked child, which reports its time, memory growth and outcome through a pipe.
 */
#include "recall/SoapResponseReader.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace svcw {
namespace {

// The error for a wrong root names this namespace as the expected one even when the root has no
// namespace at all, so the expected messages in the table are built from it.
const std::string kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";

// Declares the prefixes s and xsi, so that fragments can use s:Fault or xsi:nil without declaring
// them. Content goes in unescaped, which lets a test pass markup that is deliberately not
// well-formed. Passing another ns turns the same shape into a SOAP 1.2 message.
std::string envelope(const std::string& content,
                     const std::string& ns = "http://schemas.xmlsoap.org/soap/envelope/") {
    return "<s:Envelope xmlns:s=\"" + ns +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" + content +
           "</s:Envelope>";
}
std::string body(const std::string& content) {
    return envelope("<s:Body>" + content + "</s:Body>");
}
// The xmlns:r declared here reappears in the "not found" messages of the table, because those
// quote the wrapper's XML; changing it means changing them too.
std::string wrapper(const std::string& content) {
    return body("<r:obterRecallsResponse xmlns:r=\"urn:r\">" + content +
                "</r:obterRecallsResponse>");
}
// The outermost shortcut: returned("<i/>") gives s:Envelope, s:Body, r:obterRecallsResponse,
// obterRecallsReturn and then the one entry i.
std::string returned(const std::string& items) {
    return wrapper("<obterRecallsReturn>" + items + "</obterRecallsReturn>");
}

// The list as one line: records as frase|qtdLinhas|tipo|status|grupo|dsRetorno|flagRetorno,
// absent entries as "nil", entries joined by " ; ".
std::string render(const ArrayOf_tns2_nillable_ConsultaRecallVO& list) {
    // Seven fields need six bars, so a record with nothing in it is "||||||", while a list without
    // entries is the empty string. The position tells the field: "a||||g||" has frase "a" and
    // grupo "g", the fifth.
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += " ; ";
        // An absent entry has no record behind it, so this test has to come before the dereference
        // below.
        if (!list[i]) {
            out += "nil";
            continue;
        }
        const auto& v = *list[i];
        out += v.frase() + "|" + v.qtdLinhas() + "|" + v.tipo() + "|" + v.status() + "|" +
               v.grupo() + "|" + v.dsRetorno() + "|" + v.flagRetorno();
    }
    return out;
}

// What reading gives: the rendered list, or "!" followed by the error's message.
std::string outcome(const std::string& response) {
    // An error gives at least "!", so it cannot be mistaken for the empty list's "". Exceptions
    // that are not ESoapError pass through and fail the test that called.
    try {
        return render(readObterRecallsResponse(response, "obterRecallsReturn"));
    } catch (const ESoapError& e) {
        return std::string("!") + e.what();
    }
}

struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::string response;
    // In the form that outcome returns.
    std::string expected;
};

// Each field holds a different letter, so two fields swapped by the reader would show in the
// rendered line.
const std::string kFull =
    "<item><frase>F</frase><qtdLinhas>Q</qtdLinhas><tipo>T</tipo><status>S</status>"
    "<grupo>G</grupo><dsRetorno>D</dsRetorno><flagRetorno>R</flagRetorno></item>";

std::vector<Case> cases() {
    // Some rows tell choices apart by count: where Result has one child and obterRecallsReturn
    // two, two records prove that the named element won. An empty Body is an empty list, but a
    // wrapper without children is an error. In the last row, lower-case fault is taken as an
    // ordinary wrapper, whose childless obterRecallsReturn gives an empty list.
    return {
        // Return element and list entries
        {"three_items_any_names_in_order",
         returned("<a><frase>1</frase></a><b><frase>2</frase></b><c><frase>3</frase></c>"),
         "1|||||| ; 2|||||| ; 3||||||"},
        {"all_seven_fields", returned(kFull), "F|Q|T|S|G|D|R"},
        {"return_name_in_capitals",
         wrapper("<x/><OBTERRECALLSRETURN>" + kFull + "</OBTERRECALLSRETURN>"), "F|Q|T|S|G|D|R"},
        {"return_name_preferred_to_result",
         wrapper("<Result><a/></Result><obterRecallsReturn><a/><b/></obterRecallsReturn>"),
         "|||||| ; ||||||"},
        {"only_child_taken_whatever_its_name", wrapper("<lista><i/></lista>"), "||||||"},
        {"result_or_return_among_several", wrapper("<x/><return><i/></return>"), "||||||"},
        {"two_children_without_return", wrapper("<a/><b/>"),
         "!SOAP Response Packet: element matching function return not found, received "
         "\"<r:obterRecallsResponse xmlns:r=\"urn:r\"><a/><b/></r:obterRecallsResponse>\""},
        {"empty_wrapper", wrapper(""),
         "!SOAP Response Packet: element matching function return not found, received "
         "\"<r:obterRecallsResponse xmlns:r=\"urn:r\"/>\""},
        {"wrapper_name_and_namespace_not_checked",
         body("<qualquer xmlns=\"urn:other\"><obterRecallsReturn><i/></obterRecallsReturn>"
              "</qualquer>"),
         "||||||"},
        {"return_without_children", returned(""), ""},
        {"return_marked_nil", wrapper("<obterRecallsReturn xsi:nil=\"true\"/>"), ""},
        {"array_type_does_not_change_count",
         wrapper("<obterRecallsReturn xmlns:enc=\"urn:enc\" enc:arrayType=\"x[5]\"><i/>"
                 "</obterRecallsReturn>"),
         "||||||"},
        {"non_element_nodes_between_items", returned("text<!--c--><i/><?pi x?><i/>"),
         "|||||| ; ||||||"},
        // Nil entries
        {"item_nil_true_any_case_or_empty",
         returned("<i xsi:nil=\"true\"/><i xsi:nil=\"TRUE\"/><i xsi:nil=\"\"/>"),
         "nil ; nil ; nil"},
        {"item_nil_false_or_1_is_a_record",
         returned("<i xsi:nil=\"false\"><frase>a</frase></i><i xsi:nil=\"1\"/>"),
         "a|||||| ; ||||||"},
        {"nil_in_another_namespace_is_no_nil",
         returned("<i xmlns:o=\"urn:o\" o:nil=\"true\" nil=\"true\"/>"), "||||||"},
        // Fields
        {"field_name_case_matters", returned("<i><Frase>a</Frase></i>"), "||||||"},
        {"field_in_any_namespace_or_prefix",
         returned("<i><p:frase xmlns:p=\"urn:p\">a</p:frase><grupo xmlns=\"urn:q\">g</grupo>"
                  "</i>"),
         "a||||g||"},
        {"field_sent_twice_first_counts", returned("<i><frase>1</frase><frase>2</frase></i>"),
         "1||||||"},
        {"field_nil_with_text_is_empty", returned("<i><frase xsi:nil=\"true\">texto</frase></i>"),
         "||||||"},
        {"field_with_child_elements_gives_their_xml",
         returned("<i><frase>a<b>y</b><c/></frase></i>"), "a<b>y</b><c/>||||||"},
        {"field_escapes_and_utf8",
         returned("<i><frase>a &amp; b &lt; c &#231; \xc3\xa7</frase></i>"),
         "a & b < c \xc3\xa7 \xc3\xa7||||||"},
        {"field_cdata_is_text", returned("<i><frase><![CDATA[x<y]]></frase></i>"), "x<y||||||"},
        {"field_whitespace_only_is_empty", returned("<i><frase>   </frase><tipo> t </tipo></i>"),
         "|| t ||||"},
        {"item_attributes_and_other_children_ignored",
         returned("<i id=\"1\"><outro>x</outro><status>A</status></i>"), "|||A|||"},
        // Envelope and Body
        {"soap12_envelope",
         envelope("<s:Body><r><obterRecallsReturn><i><frase>a</frase></i></obterRecallsReturn>"
                  "</r></s:Body>",
                  "http://www.w3.org/2003/05/soap-envelope"),
         "a||||||"},
        {"empty_body", body(""), ""},
        {"body_with_comment_or_text_only", body("<!-- nada -->texto"), ""},
        {"envelope_without_body", envelope("<s:Header/>"), ""},
        {"comment_before_message_skipped",
         body("<!--c-->" + std::string("<r>") +
              "<obterRecallsReturn><i/></obterRecallsReturn>"
              "</r>"),
         "||||||"},
        {"other_envelope_children_ignored", envelope("<s:Outro/><s:Body/>"), ""},
        {"wrong_root_name", "<s:Envelop xmlns:s=\"" + kSoap11 + "\"/>",
         "!DocumentElement " + kSoap11 + ":Envelope expected, " + kSoap11 + ":Envelop found"},
        {"root_name_case_matters", "<s:envelope xmlns:s=\"" + kSoap11 + "\"/>",
         "!DocumentElement " + kSoap11 + ":Envelope expected, " + kSoap11 + ":envelope found"},
        {"root_without_namespace", "<Envelope><Body/></Envelope>",
         "!DocumentElement " + kSoap11 + ":Envelope expected, :Envelope found"},
        {"envelope_without_children", envelope(""), "!Invalid SOAP request"},
        {"envelope_with_whitespace_only", envelope("\r\n  \t"), "!Invalid SOAP request"},
        {"second_body", envelope("<s:Body/><s:Body/>"), "!Invalid SOAP response"},
        {"second_header", envelope("<s:Header/><s:Header/><s:Body/>"), "!Invalid SOAP response"},
        // Header entries
        {"header_entries_ignored",
         envelope("<s:Header><h mustUnderstand=\"0\"/><g>x</g></s:Header><s:Body/>"), ""},
        {"header_must_understand_1",
         envelope("<s:Header><p:Sessao xmlns:p=\"urn:p\" mustUnderstand=\"1\"/></s:Header>"
                  "<s:Body/>"),
         "!Soap header Sessao with attribute 'mustUnderstand' set to true was not handled"},
        {"header_must_understand_true_any_case",
         envelope("<s:Header><h mustUnderstand=\"True\"/></s:Header><s:Body/>"),
         "!Soap header h with attribute 'mustUnderstand' set to true was not handled"},
        {"header_prefixed_must_understand_not_examined",
         envelope("<s:Header><h s:mustUnderstand=\"1\"/></s:Header><s:Body/>"), ""},
        // Faults
        {"fault_faultstring",
         body("<s:Fault><faultcode>s:Server</faultcode><faultstring>Chave invalida</faultstring>"
              "</s:Fault>"),
         "!Chave invalida"},
        {"fault_names_ignore_case_last_one_counts",
         body("<s:Fault><FaultString>um</FaultString><faultstring>dois</faultstring></s:Fault>"),
         "!dois"},
        {"fault_empty_faultstring_gives_detail",
         body("<s:Fault><faultstring></faultstring><detail><e>1</e></detail></s:Fault>"),
         "!<detail><e>1</e></detail>"},
        {"fault_without_faultstring_or_detail_gives_fault_xml",
         body("<s:Fault><faultcode>c</faultcode></s:Fault>"),
         "!<s:Fault><faultcode>c</faultcode></s:Fault>"},
        {"fault_soap12_names",
         envelope("<e:Body xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Fault><e:Code>"
                  "<e:Value>e:Sender</e:Value></e:Code></e:Fault></e:Body>",
                  "http://www.w3.org/2003/05/soap-envelope"),
         "!<e:Fault><e:Code><e:Value>e:Sender</e:Value></e:Code></e:Fault>"},
        {"fault_faultstring_not_single_text",
         body("<s:Fault><faultstring>a<b/></faultstring></s:Fault>"),
         "!Element \"faultstring\" does not contain a single text node"},
        {"fault_faultcode_not_single_text",
         body("<s:Fault><faultcode><x/></faultcode><faultstring>m</faultstring></s:Fault>"),
         "!Element \"faultcode\" does not contain a single text node"},
        {"fault_faultactor_not_single_text",
         body("<s:Fault><faultactor><x/></faultactor><faultstring>m</faultstring></s:Fault>"),
         "!Element \"faultactor\" does not contain a single text node"},
        {"fault_name_case_matters", body("<fault><obterRecallsReturn/></fault>"), ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. A
// failure then shows the row's name instead of a dump of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ResponseRules : public ::testing::TestWithParam<Case> {};

TEST_P(ResponseRules, ReadsAsExpected) {
    EXPECT_EQ(outcome(GetParam().response), GetParam().expected);
}

// Makes one separately reported test per row, so a failing row does not hide the ones after it.
INSTANTIATE_TEST_SUITE_P(Cases, ResponseRules, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return std::string(param.param.name); });

// The table sees only the error's message; the other parts of a fault need the exception itself.
// FaultDetail is the XML of the detail element with its own tags, not just the text inside.
TEST(ResponseFault, CarriesCodeActorAndDetail) {
    try {
        readObterRecallsResponse(body("<s:Fault><faultcode>s:Client</faultcode><faultstring>m"
                                      "</faultstring><faultactor>ator</faultactor><detail><d>1"
                                      "</d></detail></s:Fault>"),
                                 "obterRecallsReturn");
        // Without this, a call that returned normally would skip the handler and the test would
        // pass with nothing checked.
        FAIL() << "no fault raised";
    } catch (const ERemotableException& e) {
        EXPECT_STREQ(e.what(), "m");
        EXPECT_EQ(e.FaultCode, "s:Client");
        EXPECT_EQ(e.FaultActor, "ator");
        EXPECT_EQ(e.FaultDetail, "<detail><d>1</d></detail>");
    }
}

TEST(ResponseParseError, GivesReasonLineAndFirst40CharactersOfTheLine) {
    // The end tag does not match <c>, which puts the error on the third line. The line has 3 + 60
    // + 4 = 67 characters, so the 40 that are kept are "<c>" and 37 times x.
    const std::string line3 = "<c>" + std::string(60, 'x') + "</b>";
    try {
        readObterRecallsResponse("<a>\r\n<b>\r\n" + line3 + "\r\n</a>", "obterRecallsReturn");
        FAIL() << "no parse error";
    } catch (const EDOMParseError& e) {
        const std::string text = e.what();
        const std::string middle = "\r\nLine: 3\r\n";
        std::size_t at = text.find(middle);
        // Must be fatal: the position is used in arithmetic below, which means nothing for npos.
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_GT(at, 0u);                          // the parser's reason
        EXPECT_EQ(text.find_first_of("\r\n"), at);  // on one line
        // Takes everything up to the end of the message, so it also proves that nothing follows
        // the excerpt.
        EXPECT_EQ(text.substr(at + middle.size()), line3.substr(0, 40));
    }
}

TEST(ResponseParseError, CountsCharactersNotBytesOfTheSourceLine) {
    std::string line;
    // Each character takes two bytes in UTF-8. Forty characters are "<a>" and 37 of these, 77
    // bytes in all; a limit of 40 bytes would stop in the middle of the nineteenth.
    for (int i = 0; i < 50; ++i) line += "\xc3\xa7";
    try {
        readObterRecallsResponse("<a>" + line + "</b>", "obterRecallsReturn");
        FAIL();
    } catch (const EDOMParseError& e) {
        std::string text = e.what();
        std::string expected = "<a>";
        for (int i = 0; i < 37; ++i) expected += "\xc3\xa7";
        // The source has no line break, so the last one in the message is the one before the
        // excerpt.
        EXPECT_EQ(text.substr(text.rfind("\r\n") + 2), expected);
    }
}

TEST(ResponseParseError, NotWellFormedCases) {
    // In order: nothing at all, text without an element, an element left open, a prefix never
    // declared, an entity never declared, and two root elements. The undeclared prefix breaks only
    // the namespace rules, yet it counts as a parse error too.
    for (const std::string& bad :
         {std::string(""), std::string("texto"), std::string("<a>"),
          std::string("<s:Envelope xmlns:s=\"" + kSoap11 + "\"><x:Body/></s:Envelope>"),
          body("<r>&indefinida;</r>"), std::string("<a/><b/>")}) {
        EXPECT_THROW(readObterRecallsResponse(bad, "obterRecallsReturn"), EDOMParseError) << bad;
    }
}

TEST(ResponseEncoding, DetectedFromTheDocument) {
    // The single byte E7 is this letter in ISO-8859-1 but is not valid UTF-8 on its own, so the
    // expected two bytes can come out only if the declared encoding was honoured.
    std::string latin1 =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + returned("<i><frase>\xe7</frase></i>");
    EXPECT_EQ(outcome(latin1), "\xc3\xa7||||||");
}

TEST(ResponseEntities, ExternalEntitiesAndDtdsAreNeverLoaded) {
    std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM "
        "\"file:///etc/passwd\">]>" +
        returned("<i><frase>&x;</frase></i>");
    // The reference stays in the field as literal text, in place of the file's content.
    EXPECT_EQ(outcome(external), "&x;||||||");
    std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:9/r.dtd\">" +
                      returned("<i><frase>a</frase></i>");
    EXPECT_EQ(outcome(dtd), "a||||||");
}

// On Linux ru_maxrss is in KiB and is a high-water mark that does not fall when memory is freed,
// so the difference of two readings is the growth of the peak between them.
long maxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Parses in a child process and returns "<seconds> <peak RSS growth in KiB> <outcome>". A forked
// child's peak RSS starts at its current size, so the growth is this parse's alone (in this
// process an earlier parse, or an earlier test, would already have raised the peak); a parse
// that runs away is killed after a minute instead of holding the suite.
std::string measuredInChild(const std::string& response) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t pid = fork();
    // The child never leaves this block. It ends with _exit, so it neither returns into the test
    // runner nor flushes output buffers copied from the parent, which would print their content
    // twice.
    if (pid == 0) {
        close(fds[0]);
        const long before = maxRssKb();
        const auto start = std::chrono::steady_clock::now();
        const std::string result = outcome(response);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The outcome comes last because it may contain spaces. It is cut to 80 bytes since some
        // outcomes run to 150,000 characters; callers can therefore check only its beginning.
        const std::string report = std::to_string(seconds) + " " +
                                   std::to_string(maxRssKb() - before) + " " + result.substr(0, 80);
        const ssize_t written = write(fds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    // The parent has to give up its own copy of the write end, or read would never see the end of
    // the data after the child exits.
    close(fds[1]);
    std::string report;
    pollfd p{fds[0], POLLIN, 0};
    // When fork failed, pid is -1 and the report stays empty. Otherwise each wait lasts up to
    // 60,000 ms; a time-out makes poll return 0 and ends the loop. The child's exit also wakes
    // poll, and read then returns 0.
    while (pid > 0 && poll(&p, 1, 60000) == 1) {
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        report.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // With a pid of -1, kill would signal every process this user may signal, so the guard
    // matters.
    if (pid > 0) {
        kill(pid, SIGKILL);  // no-op when it has ended
        // Until this call collects the child, its pid cannot pass to another process, which is why
        // the kill above can come after the child has ended.
        waitpid(pid, nullptr, 0);
    }
    return report;
}

// Entity expansion must neither take long nor take memory. Bounds are generous (loaded
// machines, sanitizer builds); the real figures are far lower (see bench/README.md). Returns
// the outcome of the parse.
std::string expectCheap(const std::string& response) {
    std::istringstream report(measuredInChild(response));
    // An empty report leaves both figures at -1, so the lower bounds below fail. For "pipe failed"
    // the failed extraction sets seconds to 0, and it is growthKb, still -1, that fails.
    double seconds = -1;
    long growthKb = -1;
    std::string result;
    report >> seconds >> growthKb;
    // Reads up to the first line break only; a parse error's message has several lines, of which
    // the reason is the first.
    std::getline(report >> std::ws, result);
    EXPECT_GE(seconds, 0) << "the parse did not report back";
    EXPECT_LT(seconds, 5.0) << result;
    EXPECT_GE(growthKb, 0);
    // The limit is 50 MiB. Full expansion in the tests below would produce a billion characters or
    // more, far beyond it.
    EXPECT_LT(growthKb, 50 * 1024) << result;
    return result;
}

TEST(ResponseEntities, BillionLaughsFailsFast) {
    std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"lol\">";
    // Every level refers ten times to the one before, so l9 stands for 10^9 copies of "lol", three
    // billion characters from a definition of well under a thousand bytes.
    for (int i = 1; i <= 9; ++i) {
        dtd += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) dtd += "&l" + std::to_string(i - 1) + ";";
        dtd += "\">";
    }
    dtd += "]>";
    // Only the error mark is compared, not the wording of the error. The second message puts the
    // same entity in an attribute value, mustUnderstand, instead of element text.
    EXPECT_EQ(expectCheap(dtd + returned("<i><frase>&l9;</frase></i>")).substr(0, 1), "!");
    EXPECT_EQ(expectCheap(dtd + envelope("<s:Header><h mustUnderstand=\"&l9;\"/></s:Header>"
                                         "<s:Body/>"))
                  .substr(0, 1),
              "!");
}

TEST(ResponseEntities, QuadraticBlowUpIsNotExpanded) {
    // One flat entity without nesting: 20,000 characters referred to 50,000 times would be 10^9
    // characters, from a message of about 170 KB.
    std::string response =
        "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"" + std::string(20000, 'a') + "\">]>";
    std::string refs;
    for (int i = 0; i < 50000; ++i) refs += "&a;";
    response += returned("<i><frase>" + refs + "</frase></i>");
    EXPECT_EQ(expectCheap(response).substr(0, 9), "&a;&a;&a;");
    // The child's report was cut short, so the whole text is compared here, in this process.
    // Unlike the nested entities above, this message is read without error, with all 50,000
    // references left as they were written.
    EXPECT_EQ(outcome(response), refs + "||||||");
}

}  // namespace
}  // namespace svcw
