/*
 * Looks up one operation of a service description and returns its address, SOAPAction and body
 * namespace. The port found under the service gives the address and also names the binding, and
 * that binding leads to the operation's details. Parts that are absent come back as empty strings.
 */
#include "recall/WsdlReader.h"

#include "recall/XmlDoc.h"

namespace svcw {
namespace {

// A null parent gives null, so calls can be nested without checks in between. An empty nameAttr
// accepts the first element with that local name.
xmlNode* child(xmlNode* parent, std::string_view local, std::string_view nameAttr = {}) {
    if (!parent) return nullptr;
    for (xmlNode* c = parent->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || xmlName(c->name) != local) continue;
        if (nameAttr.empty() || xmlPlainAttribute(c, "name") == nameAttr) return c;
    }
    return nullptr;
}

std::string attribute(xmlNode* node, const char* name) {
    return node ? xmlPlainAttribute(node, name) : std::string();
}

}  // namespace

WsdlOperation readWsdl(std::string_view bytes, const std::string& service, const std::string& port,
                       const std::string& operation) {
    XmlDocPtr doc = parsePeerXml(bytes);
    xmlNode* definitions = xmlDocGetRootElement(doc.get());
    WsdlOperation out;
    xmlNode* portNode = child(child(definitions, "service", service), "port", port);
    out.address = attribute(child(portNode, "address"), "location");

    std::string binding = attribute(portNode, "binding");
    // The attribute may carry a namespace prefix while the binding's own name has none:
    // "tns:RecallSoap" becomes "RecallSoap".
    if (auto colon = binding.find(':'); colon != std::string::npos) binding.erase(0, colon + 1);
    xmlNode* op = child(child(definitions, "binding", binding), "operation", operation);
    out.soapAction = attribute(child(op, "operation"), "soapAction");
    out.bodyNamespace = attribute(child(child(op, "input"), "body"), "namespace");
    return out;
}

}  // namespace svcw
