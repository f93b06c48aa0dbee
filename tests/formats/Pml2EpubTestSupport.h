#pragma once
// Shared by the PML to EPUB tests: running a conversion into a temporary folder and reading
// back what it wrote.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.h"
#include "ereader/FVPML2EPUB.h"

namespace pml2epubtest {

// libxml2's own verdict. An undeclared entity under an external doctype (&shy;) is a warning,
// not a well-formedness error.
inline bool wellFormed(const std::string& bytes) {
    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
    if (!context) return false;
    xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlParseDocument(context);
    bool ok = context->wellFormed != 0;
    if (context->myDoc) xmlFreeDoc(context->myDoc);
    xmlFreeParserCtxt(context);
    return ok;
}

inline std::string ops(const std::string& epub, const std::string& name) {
    return testsupport::readFile(epub + "/OPS/" + name);
}

inline int sectionFileCount(const std::string& epub) {
    int n = 0;
    while (std::filesystem::exists(epub + "/OPS/section" + std::to_string(n + 1) + ".xhtml")) ++n;
    return n;
}

// The body fragment of a section file (between the wrapping div's lines).
inline std::string body(const std::string& xhtml) {
    const std::string open = "<body>\n<div>\n", close = "</div>\n</body>\n</html>";
    auto start = xhtml.find(open);
    auto end = xhtml.rfind(close);
    if (start == std::string::npos || end == std::string::npos || end < start) return "<no body>";
    start += open.size();
    return xhtml.substr(start, end - start);
}

// Every XML file of the folder: container, package, contents and sections.
inline void expectAllWellFormed(const std::string& epub, const std::string& what) {
    std::vector<std::string> files = {epub + "/META-INF/container.xml", epub + "/OPS/book.opf",
                                      epub + "/OPS/toc.ncx"};
    for (int n = 1; n <= sectionFileCount(epub); ++n)
        files.push_back(epub + "/OPS/section" + std::to_string(n) + ".xhtml");
    for (const auto& file : files) {
        std::string bytes = testsupport::readFile(file);
        EXPECT_TRUE(!bytes.empty() && wellFormed(bytes)) << what << ": " << file << "\n" << bytes;
    }
}

// The contents as (label, depth) pairs, depth 0 at the top, in document order.
inline std::vector<std::pair<std::string, int>> navPoints(const std::string& epub) {
    std::vector<std::pair<std::string, int>> out;
    std::string bytes = ops(epub, "toc.ncx");
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "toc.ncx", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return out;
    auto walk = [&](auto&& self, xmlNodePtr node, int depth) -> void {
        for (xmlNodePtr n = node; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            std::string name = reinterpret_cast<const char*>(n->name);
            if (name == "navPoint") {
                xmlChar* text = xmlNodeGetContent(n->children);  // the navLabel
                out.emplace_back(text ? reinterpret_cast<const char*>(text) : "", depth);
                xmlFree(text);
                self(self, n->children, depth + 1);
            } else {
                self(self, n->children, depth);
            }
        }
    };
    walk(walk, xmlDocGetRootElement(doc), 0);
    xmlFreeDoc(doc);
    return out;
}

// One conversion of a PML text into a folder of its own.
struct Conversion {
    testsupport::TempDir dir;
    FVPML2EPUB converter;
    std::optional<core::Error> error;
    bool ok = false;
    std::string epub() const { return dir.path() + "/book"; }
    std::string images() const { return dir.path() + "/images"; }

    bool run(const std::string& pml, bool copyImages = false) {
        ok = converter.convertData(pml, epub(), images(), copyImages, error);
        return ok;
    }
    std::string section(int n) const { return ops(epub(), "section" + std::to_string(n) + ".xhtml"); }
    std::string sectionBody(int n) const { return body(section(n)); }
};

}  // namespace pml2epubtest
