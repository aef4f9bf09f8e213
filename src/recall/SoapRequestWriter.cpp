#include "recall/SoapRequestWriter.h"

#include <cstddef>

#include "recall/SoapErrors.h"

namespace svcw {
namespace {

// Length of the UTF-8 sequence starting at text[i], 0 when it is not a valid one.
std::size_t utf8SequenceLength(const std::string& text, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    std::size_t len = 0;
    char32_t cp = 0;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms, surrogates, values beyond U+10FFFF and the non-characters U+FFFE/U+FFFF
    // cannot appear in an XML document.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return len;
}

void checkText(const std::string& param, const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = utf8SequenceLength(text, i);
        if (len == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r'))
            throw ESoapError("building the obterRecalls request: parameter " + param +
                             ": character not allowed in XML at byte " + std::to_string(i));
        i += len;
    }
}

}  // namespace

void appendXmlEscaped(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            // A carriage return would be turned into a line feed by the reader's
            // end-of-line handling; as a reference it arrives unchanged.
            case '\r':
                out += "&#xD;";
                break;
            default:
                out += c;
        }
    }
}

std::string writeSoapRequest(const SoapInterfaceInfo& info, const std::string& wrapperNamespace,
                             const std::vector<std::string>& values) {
    const auto& params = info.method.params;
    std::string out;
    out.reserve(512);
    out += "<?xml version=\"1.0\"?>";
    out += "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
    out += kSoap11EnvelopeNs;
    out += "\" xmlns:xsd=\"";
    out += kXsdNs;
    out += "\" xmlns:xsi=\"";
    out += kXsiNs;
    out += "\"><SOAP-ENV:Body><";
    out += info.method.name;
    out += " xmlns=\"";
    appendXmlEscaped(out, wrapperNamespace);
    out += "\">";
    for (std::size_t i = 0; i < params.size(); ++i) {
        const std::string& value = i < values.size() ? values[i] : std::string();
        checkText(params[i].name, value);
        out += '<';
        out += params[i].name;
        // Unqualified: out of the wrapper's default namespace. (A qualified parameter would
        // inherit it.)
        if (params[i].unqualified) out += " xmlns=\"\"";
        out += '>';
        appendXmlEscaped(out, value);
        out += "</";
        out += params[i].name;
        out += '>';
    }
    out += "</";
    out += info.method.name;
    out += "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return out;
}

}  // namespace svcw
