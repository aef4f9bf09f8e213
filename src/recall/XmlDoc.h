#pragma once

// Owners of libxml2 objects, and the one way this program parses XML from a peer: no network,
// no DTD loading, no entity substitution, no size limits lifted.

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace svcw {

struct XmlDocDeleter {
    void operator()(xmlDoc* doc) const noexcept { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocDeleter>;

struct XmlParserCtxtDeleter {
    void operator()(xmlParserCtxt* ctxt) const noexcept { xmlFreeParserCtxt(ctxt); }
};
using XmlParserCtxtPtr = std::unique_ptr<xmlParserCtxt, XmlParserCtxtDeleter>;

struct XmlBufferDeleter {
    void operator()(xmlBuffer* buf) const noexcept { xmlBufferFree(buf); }
};
using XmlBufferPtr = std::unique_ptr<xmlBuffer, XmlBufferDeleter>;

// Parses bytes from a peer (encoding detected from the document). Whitespace-only text nodes
// are dropped from the tree. Throws EDOMParseError in the form
// "<reason>\r\nLine: <n>\r\n<first 40 characters of that source line>".
XmlDocPtr parsePeerXml(std::string_view bytes);

// The markup of all the node's children, joined.
std::string xmlChildrenText(xmlNode* node);

// The node's markup as text (entity references stay references, nothing is expanded).
std::string xmlOuterText(xmlNode* node);

// An attribute's value as written: character data kept, entity references left as
// "&name;", never expanded.
std::string xmlAttrText(const xmlAttr* attr);
// The value of the attribute without namespace of that name, "" when there is none.
std::string xmlPlainAttribute(const xmlNode* node, std::string_view name);

inline std::string_view xmlName(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace svcw
