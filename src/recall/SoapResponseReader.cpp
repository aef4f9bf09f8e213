/*
 * Turns the body of a SOAP answer into the list of recall records, or throws. Both entry points
 * parse the body and pass the document to readParsedResponse, which checks the envelope, its
 * header entries and the body, raises a fault if one was sent, and otherwise finds the return
 * element and reads each of its element children as a record or a nil. The helpers return raw node
 * pointers and string views into the document, so it has to stay alive until the records are
 * filled.
 */
#include "recall/SoapResponseReader.h"

#include <array>
#include <cstring>
#include <vector>

#include "recall/SoapRequestWriter.h"
#include "recall/XmlDoc.h"
#include "util/Text.h"

namespace svcw {
namespace {

std::string_view localName(const xmlNode* node) {
    return XmlName(node->name);
}

// Gives the name with the prefix the peer wrote, for use in error messages; matching elsewhere
// goes by local name.
std::string qualifiedName(const xmlNode* node) {
    std::string name;
    if (node->ns && node->ns->prefix) {
        name = XmlName(node->ns->prefix);
        name += ':';
    }
    name += localName(node);
    return name;
}

// Skips whitespace text and comments between elements, so an indented answer gives the same counts
// and the same first child as a compact one.
std::vector<xmlNode*> elementChildren(const xmlNode* node) {
    std::vector<xmlNode*> out;
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) out.push_back(c);
    return out;
}

// The attribute is recognised by its namespace URI, so the peer may bind any prefix to it. An
// empty value counts as nil, as does "true" in any letter case.
bool isNil(const xmlNode* node) {
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (a->ns && XmlName(a->ns->href) == kXsiNs && XmlName(a->name) == "nil") {
            std::string v = XmlAttrText(a);
            if (v.empty() || equalsIgnoreCase(v, "true")) return true;
        }
    }
    return false;
}

bool isTextNode(const xmlNode* node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

// True (and the text) when the node has no children or one text node.
bool simpleText(const xmlNode* node, std::string& text) {
    if (!node->children) {
        text.clear();
        return true;
    }
    // A child element, or text split over several nodes, fails this test and leaves the caller's
    // text untouched.
    if (!node->children->next && isTextNode(node->children)) {
        text = XmlName(node->children->content);
        return true;
    }
    return false;
}

// The strict reading, used for fault parts: an empty element gives an empty text, and nested or
// split content throws.
std::string singleTextOf(const xmlNode* node) {
    std::string text;
    if (!simpleText(node, text))
        throw ESoapError("Element \"" + qualifiedName(node) +
                         "\" does not contain a single text node");
    return text;
}

// Child names are matched without regard to case or prefix, and if a name occurs twice the last
// one wins. Parts that are absent become empty texts.
[[noreturn]] void throwFault(xmlNode* fault) {
    xmlNode *code = nullptr, *string = nullptr, *detail = nullptr, *actor = nullptr;
    for (xmlNode* c : elementChildren(fault)) {
        std::string_view name = localName(c);
        if (equalsIgnoreCase(name, "faultcode"))
            code = c;
        else if (equalsIgnoreCase(name, "faultstring"))
            string = c;
        else if (equalsIgnoreCase(name, "detail"))
            detail = c;
        else if (equalsIgnoreCase(name, "faultactor"))
            actor = c;
    }
    std::string faultCode = code ? singleTextOf(code) : std::string();
    std::string faultString = string ? singleTextOf(string) : std::string();
    std::string faultActor = actor ? singleTextOf(actor) : std::string();
    // The detail may hold nested elements, which singleTextOf would refuse, so its markup is taken
    // as text.
    std::string faultDetail = detail ? XmlOuterText(detail) : std::string();
    std::string message = faultString;
    // An exception without a message would tell nothing, so an empty faultstring falls back to the
    // detail, and without a detail to the whole fault element.
    if (message.empty()) message = detail ? faultDetail : XmlOuterText(fault);
    throw ERemotableException(message, std::move(faultCode), std::move(faultActor),
                              std::move(faultDetail));
}

// Field names in declaration order, with the setters that fill them.
using Setter = void (ConsultaRecallVO::*)(std::string);
struct Field {
    const char* name;
    Setter set;
};
// A record element whose name is not in this table is ignored, so a new member of ConsultaRecallVO
// needs an entry here to be filled.
constexpr std::array<Field, 7> kFields = {{
    {"frase", &ConsultaRecallVO::setFrase},
    {"qtdLinhas", &ConsultaRecallVO::setQtdLinhas},
    {"tipo", &ConsultaRecallVO::setTipo},
    {"status", &ConsultaRecallVO::setStatus},
    {"grupo", &ConsultaRecallVO::setGrupo},
    {"dsRetorno", &ConsultaRecallVO::setDsRetorno},
    {"flagRetorno", &ConsultaRecallVO::setFlagRetorno},
}};

// Each field takes the first element child of its exact local name (prefix and namespace
// ignored); the field names differ, so no child can serve two fields.
ConsultaRecallVO readRecord(const xmlNode* entry) {
    ConsultaRecallVO vo;
    for (const Field& field : kFields) {
        for (const xmlNode* c = entry->children; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE || localName(c) != field.name) continue;
            std::string value;
            // A nil field stays empty even if it has content. Nested or split content is collected
            // by XmlChildrenText rather than refused, so one odd field does not fail the whole
            // answer.
            if (!isNil(c) && !simpleText(c, value))
                value = XmlChildrenText(const_cast<xmlNode*>(c));
            (vo.*field.set)(std::move(value));
            break;
        }
    }
    return vo;
}

// Tries the expected name first, then accepts a sole child under whatever name, then looks for
// "Result" or "Return". With returnName "obterRecallsReturn", a wrapper holding just <x> yields x,
// while one holding <x> and <return> yields return.
xmlNode* findReturnElement(xmlNode* wrapper, const std::string& returnName) {
    std::vector<xmlNode*> children = elementChildren(wrapper);
    for (xmlNode* c : children)
        if (equalsIgnoreCase(localName(c), returnName)) return c;
    if (children.size() == 1) return children.front();
    for (xmlNode* c : children)
        if (equalsIgnoreCase(localName(c), "Result") || equalsIgnoreCase(localName(c), "Return"))
            return c;
    throw ESoapError(
        "SOAP Response Packet: element matching function return not found, received \"" +
        XmlOuterText(wrapper) + "\"");
}

// The rules of the answer over its parsed document.
ArrayOf_tns2_nillable_ConsultaRecallVO readParsedResponse(XmlDocPtr doc,
                                                          const std::string& returnName);

}  // namespace

ArrayOf_tns2_nillable_ConsultaRecallVO ReadObterRecallsResponse(std::string_view body,
                                                                const std::string& returnName) {
    return readParsedResponse(ParsePeerXml(body), returnName);
}

ArrayOf_tns2_nillable_ConsultaRecallVO readObterRecallsAnswer(std::string&& body,
                                                              const std::string& returnName) {
    // Parsing comes before the release, because the parser reads from body; if it throws, body
    // still has its text.
    XmlDocPtr doc = ParsePeerXml(body);
    // The document holds what is needed now. (Assigning an empty string would keep the buffer.)
    std::string().swap(body);
    return readParsedResponse(std::move(doc), returnName);
}

namespace {

// Takes ownership of the document, which is freed on return or throw. The records hold their own
// strings, so nothing in the list points into it.
ArrayOf_tns2_nillable_ConsultaRecallVO readParsedResponse(XmlDocPtr doc,
                                                          const std::string& returnName) {
    xmlNode* envelope = xmlDocGetRootElement(doc.get());
    if (!envelope) throw ESoapError("Invalid SOAP Response");
    std::string_view ns = envelope->ns ? XmlName(envelope->ns->href) : std::string_view();
    if (localName(envelope) != "Envelope" || (ns != kSoap11EnvelopeNs && ns != kSoap12EnvelopeNs))
        throw ESoapError(std::string("DocumentElement ") + kSoap11EnvelopeNs + ":Envelope" +
                         " expected, " + std::string(ns) + ":" + std::string(localName(envelope)) +
                         " found");
    if (!envelope->children) throw ESoapError("Invalid SOAP request");

    xmlNode *header = nullptr, *soapBody = nullptr;
    for (xmlNode* c : elementChildren(envelope)) {
        // Picks the variable this child belongs in; other children of the envelope are ignored. A
        // slot that is already filled means a second Header or Body, and the answer is refused.
        xmlNode** slot = localName(c) == "Header" ? &header
                         : localName(c) == "Body" ? &soapBody
                                                  : nullptr;
        if (!slot) continue;
        if (*slot) throw ESoapError("Invalid SOAP response");
        *slot = c;
    }

    // No header types are known, so every entry is ignored unless it must be understood.
    if (header) {
        for (xmlNode* entry : elementChildren(header)) {
            for (xmlAttr* a = entry->properties; a; a = a->next) {
                if (a->ns || XmlName(a->name) != "mustUnderstand") continue;
                std::string v = XmlAttrText(a);
                if (v == "1" || equalsIgnoreCase(v, "true"))
                    throw ERemotableException("Soap header " + std::string(localName(entry)) +
                                                  " with attribute 'mustUnderstand' set to true "
                                                  "was not handled",
                                              "", "", "");
            }
        }
    }

    ArrayOf_tns2_nillable_ConsultaRecallVO list;
    // A missing or empty Body counts as an answer without recalls, not as an error.
    if (!soapBody) return list;
    std::vector<xmlNode*> messages = elementChildren(soapBody);
    if (messages.empty()) return list;
    // Just the first element of the Body is read; it is either the fault or the operation's
    // wrapper.
    xmlNode* message = messages.front();
    if (localName(message) == "Fault") throwFault(message);

    xmlNode* ret = findReturnElement(message, returnName);
    std::vector<xmlNode*> entries = elementChildren(ret);
    list.reserve(entries.size());
    // Entries are taken whatever their element name, and a nil keeps its place: three entries with
    // the second nil give a list of size 3 whose element 1 is std::nullopt.
    for (xmlNode* entry : entries) {
        if (isNil(entry))
            list.emplace_back(std::nullopt);
        else
            list.emplace_back(readRecord(entry));
    }
    return list;
}

}  // namespace

}  // namespace svcw
