// The page HTML read back by an HTML parser (libxml2's), as the web view will read it: it drops nothing and shows the
// same text as the plain-text parse.
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <filesystem>

#include "TestSupport.h"
#include "epub/FVEPUBBookContent.h"
#include "epub/FVXHTMLParser.h"
#include "hyphenation/FVHyphenator.h"
#include "platform/core/Errors.h"

namespace fs = std::filesystem;

namespace {

// The result of one read-back: readPage sets the text and walk adds up the counts. It stays empty
// and zero when the HTML parser yields no document or no body.
struct Page {
    std::string text;  // the body's text, soft hyphens removed
    std::size_t images = 0;
    std::size_t scripts = 0;
};

// Visits the given node, its later siblings and everything beneath them, so a caller passes the
// first child of the element whose contents it wants counted.
void walk(xmlNode* node, Page& page) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) {
            std::string name = reinterpret_cast<const char*>(n->name);
            if (name == "img") {
                // xmlGetProp returns a fresh copy to be freed, or null without the attribute. An
                // image without a source is not counted, because parseImages does not list it
                // either and the corpus test compares the two numbers.
                xmlChar* src = xmlGetProp(n, reinterpret_cast<const xmlChar*>("src"));
                if (src && *src) ++page.images;
                xmlFree(src);
            }
            if (name == "script") ++page.scripts;
        }
        walk(n->children, page);
    }
}

// Searches depth first in document order, so the first match wins. The node still belongs to its
// document and is valid only until xmlFreeDoc.
xmlNode* findElement(xmlNode* node, const char* name) {
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE && std::string(reinterpret_cast<const char*>(n->name)) == name) return n;
        if (xmlNode* found = findElement(n->children, name)) return found;
    }
    return nullptr;
}

Page readPage(const FVXHTMLRenderInfo& info) {
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + info.combinedHeadStyles() +
                       "</head><body>" + info.body + "</body></html>";
    Page page;
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "page.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    if (!doc) return page;
    if (xmlNode* body = findElement(xmlDocGetRootElement(doc), "body")) {
        // Joins the text of all descendants, script contents included, into a new string that has
        // to be freed here.
        xmlChar* content = xmlNodeGetContent(body);
        page.text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        walk(body->children, page);
    }
    xmlFreeDoc(doc);
    // U+00AD takes two bytes in UTF-8, hence the 2. Without this a hyphenated page could not be
    // compared with the plain text of the section.
    for (std::size_t at; (at = page.text.find("\u00AD")) != std::string::npos;) page.text.erase(at, 2);
    return page;
}

// Runs of white space as one blank: the HTML parser may leave out blank text between elements.
std::string squeezed(const std::string& s) {
    // A blank is only noted here and written before the next kept character, so blanks at both
    // ends vanish: " a \n b " gives "a b". No-break spaces are not matched and stay.
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f') {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

}  // namespace

TEST(XhtmlPage, HostileTextStaysTextAndLinksKeepTheirAmpersands) {
    const std::string xhtml =
        "<html "
        "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></"
        "head><body>"
        "<p "
        "title='\"&gt;&lt;script&gt;alert(1)&lt;/"
        "script&gt;'>&lt;script&gt;alert(2)&lt;/script&gt; &amp;amp; "
        "\"quoted\" 'single'</p><a "
        "href=\"search?q=a&amp;page=2\">next</a></body></html>";
    FVXHTMLParser parser(xhtml);
    auto info = parser.parseRenderWithOptions(0, nullptr, true, true);
    ASSERT_TRUE(info);
    Page page = readPage(*info);
    EXPECT_EQ(page.scripts, 0u);
    EXPECT_EQ(page.text, parser.parseText());
    // The source escapes the ampersand twice, so one decoding must leave "&amp;" standing in the
    // text. "next" follows without a blank because elements add none.
    EXPECT_EQ(page.text, "<script>alert(2)</script> &amp; \"quoted\" 'single'next");

    // readPage has already freed its document and returns no attributes, so the body is parsed a
    // second time to look at those.
    std::string html = "<html><body>" + info->body + "</body></html>";
    htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), "p.html", "UTF-8",
                                    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    ASSERT_TRUE(doc);
    xmlNode* p = findElement(xmlDocGetRootElement(doc), "p");
    xmlNode* a = findElement(xmlDocGetRootElement(doc), "a");
    ASSERT_TRUE(p && a);
    xmlChar* title = xmlGetProp(p, reinterpret_cast<const xmlChar*>("title"));
    xmlChar* href = xmlGetProp(a, reinterpret_cast<const xmlChar*>("href"));
    EXPECT_STREQ(reinterpret_cast<const char*>(title), "\"><script>alert(1)</script>");
    EXPECT_STREQ(reinterpret_cast<const char*>(href), "search?q=a&page=2");
    xmlFree(title);
    xmlFree(href);
    xmlFreeDoc(doc);
}

TEST(XhtmlCorpus, EverySectionsPageHasTheTextOfTheSection) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub");
    auto hyphenator = std::make_shared<FVHyphenator>(icu::Locale("en_US"));
    ASSERT_TRUE(hyphenator->hasDictionary());
    int sections = 0;
    for (const auto& entry : fs::directory_iterator(corpus + "/epub")) {
        if (entry.path().extension() != ".epub") continue;
        SCOPED_TRACE(entry.path().filename().string());
        // A new cache directory for each book. It is declared before the content, so the content
        // is destroyed first.
        testsupport::TempDir cache;
        std::shared_ptr<FVEPUBBookContent> content;
        try {
            content = std::make_shared<FVEPUBBookContent>(entry.path().string(), cache.path());
        } catch (const core::Exception& e) {
            continue;  // books that do not open (encrypted) have no pages
        }
        for (int i = 0; i < content->sectionCount(); ++i) {
            SCOPED_TRACE("section " + std::to_string(i));
            auto data = content->dataForSection(i);
            ASSERT_TRUE(data);
            // The view points into data, which therefore has to outlive it.
            std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
            FVXHTMLParser parser(bytes);
            std::string text = parser.parseText();
            auto images = parser.parseImages();
            auto info = parser.parseRenderWithOptions(FVXHTMLParser::SubstituteLineBreaks, hyphenator, true, true);
            // A failed ASSERT ends the whole test, while the EXPECTs below let the remaining
            // sections and books be checked.
            ASSERT_TRUE(info && images) << "the section does not parse";
            ++sections;
            Page page = readPage(*info);
            EXPECT_EQ(squeezed(page.text), squeezed(text));
            EXPECT_EQ(page.images, images->imageSrcs.size());
        }
    }
    // Guards against passing without a check, as would happen if no book in the folder opened.
    EXPECT_GT(sections, 0);
}
