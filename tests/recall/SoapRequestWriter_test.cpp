/*
 * Checks the request text that writeSoapRequest makes for obterRecalls. The tests pass their
 * values through request(), which adds the interface description from contract(), and then look at
 * the result in two ways: as exact bytes, and through readBack(), which parses it again to see
 * what a receiver would get. The last test covers values that must be refused with ESoapError.
 */
#include "recall/SoapRequestWriter.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "recall/ConsultaRecallBOU.h"
#include "recall/XmlDoc.h"

namespace svcw {
namespace {

// Two short, different namespaces, so that a test can tell from the text which of them was
// written.
SoapInterfaceInfo contract() {
    return consultaRecallInterface("urn:bo", "urn:vo");
}

// Values are matched to parameters by position, seven in all: filtroTipo first, the chassis
// second, numOpcao last.
std::string request(const std::vector<std::string>& values) {
    auto info = contract();
    return writeSoapRequest(info, info.namespaceUri, values);
}

// The default namespace declared on obterRecalls would also apply to its children, which is why
// each expected parameter carries xmlns="" to be in no namespace.
const std::string kHead =
    "<?xml version=\"1.0\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><SOAP-ENV:Body>"
    "<obterRecalls xmlns=\"urn:bo\">";
const std::string kTail = "</obterRecalls></SOAP-ENV:Body></SOAP-ENV:Envelope>";

TEST(SoapRequest, ByteForByte) {
    EXPECT_EQ(request({"C", "9BWZZZ377VT004251", "X", "123", "IHSWSDL", "k", "1"}),
              kHead +
                  "<filtroTipo xmlns=\"\">C</filtroTipo>"
                  "<chassi_placa xmlns=\"\">9BWZZZ377VT004251</chassi_placa>"
                  "<flag_Recall_Campanha xmlns=\"\">X</flag_Recall_Campanha>"
                  "<concessionaria xmlns=\"\">123</concessionaria>"
                  "<usuario xmlns=\"\">IHSWSDL</usuario>"
                  "<chaveAcesso xmlns=\"\">k</chaveAcesso>"
                  "<numOpcao xmlns=\"\">1</numOpcao>" +
                  kTail);
}

// An empty value still gives a start and an end tag, neither dropped nor shortened to a
// self-closing element.
TEST(SoapRequest, EmptyValuesKeepEveryElement) {
    EXPECT_EQ(request({"P", "", "", "", "", "", ""}),
              kHead +
                  "<filtroTipo xmlns=\"\">P</filtroTipo>"
                  "<chassi_placa xmlns=\"\"></chassi_placa>"
                  "<flag_Recall_Campanha xmlns=\"\"></flag_Recall_Campanha>"
                  "<concessionaria xmlns=\"\"></concessionaria>"
                  "<usuario xmlns=\"\"></usuario>"
                  "<chaveAcesso xmlns=\"\"></chaveAcesso>"
                  "<numOpcao xmlns=\"\"></numOpcao>" +
                  kTail);
}

TEST(SoapRequest, VoNamespaceNeverWritten) {
    EXPECT_EQ(request({"C", "", "", "", "", "", ""}).find("urn:vo"), std::string::npos);
}

// What a peer's parser reads back from the chassis element.
std::string readBack(const std::string& value) {
    std::string doc = request({"C", value, "", "", "", "", ""});
    XmlDocPtr parsed = parsePeerXml(doc);
    // Steps from Envelope to Body, obterRecalls and filtroTipo, then to its next sibling. This
    // works only while the writer puts no whitespace between elements, since a text node would
    // otherwise be the first child.
    xmlNode* n = xmlDocGetRootElement(parsed.get())->children->children->children->next;
    EXPECT_EQ(xmlName(n->name), "chassi_placa");
    // libxml2 hands back an allocated copy that the caller owns, so it is copied into out before
    // xmlFree.
    xmlChar* text = xmlNodeGetContent(n);
    std::string out(xmlName(text));
    xmlFree(text);
    return out;
}

TEST(SoapRequest, SpecialCharactersArriveUnchanged) {
    // A parser turns a literal CR LF into LF, so "l1\r\nl2" survives only if the CR is written as
    // a character reference. "]]>" may not stand unescaped in text.
    for (const std::string& value : {std::string("a&b"), std::string("a<b>c"), std::string("\"'"),
                                     std::string("c\xc3\xa7o \xe2\x82\xac \xf0\x9f\x9a\x97"),
                                     std::string("l1\r\nl2\tx"), std::string("]]>")}) {
        EXPECT_EQ(readBack(value), value);
    }
    // These look at the raw text, as a round trip alone would not show how it was written: markup
    // is escaped, while non-ASCII characters stay plain UTF-8 bytes.
    EXPECT_NE(request({"C", "a&<b", "", "", "", "", ""}).find(">a&amp;&lt;b<"), std::string::npos);
    EXPECT_NE(request({"C", "\xc3\xa7", "", "", "", "", ""}).find(">\xc3\xa7<"), std::string::npos);
}

TEST(SoapRequest, RefusesWhatXmlCannotCarry) {
    // In order: a control character XML 1.0 forbids, a cut-off UTF-8 sequence, a byte UTF-8 never
    // uses, an encoded surrogate, an overlong form and a NUL. The NUL needs the count constructor,
    // because std::string("\0") would be empty and thus accepted.
    for (const std::string& bad :
         {std::string("a\x01"), std::string("\xc3"), std::string("\xff"),
          std::string("\xed\xa0\x80"), std::string("\xc0\xaf"), std::string(1, '\0')}) {
        EXPECT_THROW(request({"C", bad, "", "", "", "", ""}), ESoapError);
    }
}

}  // namespace
}  // namespace svcw
