#include "recall/XmlDoc.h"

#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <mutex>

#include "recall/SoapErrors.h"

namespace svcw {
namespace {

// Parser options: no network access, ignorable blanks dropped, no error output. Deliberately
// absent: XML_PARSE_NOENT (entity substitution), XML_PARSE_DTDLOAD, XML_PARSE_HUGE.
constexpr int kParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

bool isBlank(const xmlChar* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n') return false;
    return true;
}

// libxml2 keeps whitespace-only text where it cannot tell that it is ignorable (for instance
// the only content of an element); the readers of this program never want it.
void dropBlankText(xmlNode* parent) {
    xmlNode* child = parent->children;
    while (child) {
        xmlNode* next = child->next;
        if (child->type == XML_TEXT_NODE && isBlank(child->content)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            dropBlankText(child);
        }
        child = next;
    }
}

// The given 1-based line of the source, cut to 40 characters (UTF-8 code points).
std::string sourceLine(std::string_view bytes, int line) {
    std::size_t start = 0;
    for (int n = 1; n < line && start != std::string_view::npos; ++n) {
        start = bytes.find('\n', start);
        if (start != std::string_view::npos) ++start;
    }
    if (start == std::string_view::npos || start > bytes.size()) return {};
    std::size_t end = bytes.find('\n', start);
    std::string_view text = bytes.substr(start, end == std::string_view::npos ? end : end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    std::size_t i = 0;
    for (int chars = 0; i < text.size() && chars < 40; ++chars) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0u) == 0x80u) ++i;
    }
    return std::string(text.substr(0, i));
}

// The parser goes on scanning after a fatal error and reports what follows as well; the first
// error is the one that says what is wrong.
struct FirstError {
    bool seen = false;
    std::string message;
    int line = 0;
};

// Encoding and I/O complaints go to libxml2's generic channel, which writes to stderr; the
// error that matters reaches the caller as an exception.
void silence(void*, const char*, ...) {}

void keepFirstError(void* userData, xmlError* error) {
    auto* ctxt = static_cast<xmlParserCtxt*>(userData);
    auto* first = ctxt ? static_cast<FirstError*>(ctxt->_private) : nullptr;
    if (!first || !error || first->seen || error->level < XML_ERR_ERROR) return;
    first->seen = true;
    first->message = error->message ? error->message : "";
    first->line = error->line;
}

[[noreturn]] void throwParseError(const FirstError& first, const xmlError* last,
                                  std::string_view bytes) {
    std::string reason = first.seen              ? first.message
                         : last && last->message ? last->message
                                                 : "XML parse error";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    int line = first.seen ? first.line : last ? last->line : 0;
    throw EDOMParseError(reason + "\r\n" + "Line" + ": " + std::to_string(line) + "\r\n" +
                         sourceLine(bytes, line));
}

}  // namespace

XmlDocPtr ParsePeerXml(std::string_view bytes) {
    static std::once_flag init;
    std::call_once(init, [] { xmlInitParser(); });
    xmlSetGenericErrorFunc(nullptr, silence);  // per thread in libxml2
    if (bytes.size() > static_cast<std::size_t>(INT_MAX))
        throw EDOMParseError("Document too large\r\nLine: 0\r\n");
    // Fed in pieces, so that the parser holds a piece of the input at a time rather than a
    // copy of all of it (an answer may be large). The first piece is the start the encoding is
    // detected from.
    const std::size_t head = std::min<std::size_t>(4, bytes.size());
    XmlParserCtxtPtr ctxt(xmlCreatePushParserCtxt(nullptr, nullptr, bytes.data(),
                                                  static_cast<int>(head), "response.xml"));
    if (!ctxt) throw ESoapError("parsing the response: libxml2: out of memory");
    xmlCtxtUseOptions(ctxt.get(), kParseOptions);
    FirstError first;
    ctxt->_private = &first;
    ctxt->sax->serror = keepFirstError;
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t at = head;;) {
        const std::size_t n = std::min(kPiece, bytes.size() - at);
        const bool last = at + n == bytes.size();
        xmlParseChunk(ctxt.get(), bytes.data() + at, static_cast<int>(n), last ? 1 : 0);
        at += n;
        if (last) break;
    }
    XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    // A document that breaks the namespace rules (an undeclared prefix, say) is refused as
    // well: every reader of this program works by namespace.
    if (!doc || !ctxt->wellFormed || !ctxt->nsWellFormed)
        throwParseError(first, &ctxt->lastError, bytes);
    if (xmlNode* root = xmlDocGetRootElement(doc.get())) dropBlankText(root);
    return doc;
}

std::string XmlAttrText(const xmlAttr* attr) {
    std::string value;
    for (const xmlNode* c = attr->children; c; c = c->next) {
        if (c->type == XML_TEXT_NODE) {
            value += XmlName(c->content);
        } else if (c->type == XML_ENTITY_REF_NODE) {
            value += '&';
            value += XmlName(c->name);
            value += ';';
        }
    }
    return value;
}

std::string XmlPlainAttribute(const xmlNode* node, std::string_view name) {
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (!a->ns && XmlName(a->name) == name) return XmlAttrText(a);
    return {};
}

namespace {

std::string dumpNodes(xmlNode* first, bool siblings) {
    XmlBufferPtr buf(xmlBufferCreate());
    if (!buf) throw ESoapError("writing XML text: libxml2: out of memory");
    for (xmlNode* n = first; n; n = siblings ? n->next : nullptr)
        xmlNodeDump(buf.get(), n->doc, n, 0, 0);
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buf.get())),
                       static_cast<std::size_t>(xmlBufferLength(buf.get())));
}

}  // namespace

std::string XmlOuterText(xmlNode* node) {
    return dumpNodes(node, false);
}

std::string XmlChildrenText(xmlNode* node) {
    return dumpNodes(node->children, true);
}

}  // namespace svcw
