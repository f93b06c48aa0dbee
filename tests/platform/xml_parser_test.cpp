/*
 * Feeds whole documents from strings to the XML parser and compares the events it delivers with an
 * expected text. The recorder turns every delegate call into a piece of one string, so the order
 * of events, the splitting of text and the attribute values are all checked by a single
 * comparison. Each document gets a fresh parser and recorder, and the result carries the outcome,
 * the error code and the recorded string together. The table tests trace the document, so a
 * failing case names itself.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/xml/Parser.h"

namespace {

// Writes every event as text: <name{uri} attr=[value]>, (characters), </name>.
class Recorder : public xml::ParserDelegate {
public:
    std::string out;
    std::string stopAt;
    void parserDidStartElement(xml::Parser& parser, const std::string& name, const std::string& uri,
                               const std::string& qname, const xml::Attributes& attributes) override {
        // The qualified name follows a bar only when it differs from the local one: dc:title is
        // written as title, its uri in braces, then |dc:title, while an unprefixed p has no bar.
        out += "<" + name + (uri.empty() ? "" : "{" + uri + "}") + (qname != name ? "|" + qname : "");
        for (const auto& a : attributes.all()) out += " " + a.qualifiedName() + "=[" + a.value + "]";
        out += ">";
        // The start tag is already recorded by now, so the element that stops the parse still
        // shows in the output, but its end does not.
        if (name == stopAt) parser.abortParsing();
    }
    void parserDidEndElement(xml::Parser&, const std::string& name, const std::string&, const std::string&) override {
        out += "</" + name + ">";
    }
    void parserFoundCharacters(xml::Parser&, std::string_view characters) override {
        // Each call gets its own parentheses, so the expected texts also fix where the parser
        // splits a run: caf&eacute; arrives as (caf)(é).
        out += "(" + std::string(characters) + ")";
    }
};

struct Result {
    bool ok;
    int code;
    std::string events;
};

Result parse(const std::string& document, bool namespaces = true, const std::string& stopAt = {}) {
    // The parser is given a plain pointer to the recorder, which is declared first and so is
    // destroyed after the parser.
    Recorder recorder;
    recorder.stopAt = stopAt;
    xml::Parser parser(document);
    parser.setDelegate(&recorder);
    parser.setShouldProcessNamespaces(namespaces);
    bool ok = parser.parse();
    return {ok, parser.errorCode(), recorder.out};
}

}  // namespace

TEST(XmlParser, EntitiesBecomeTextWithoutExpansion) {
    struct Case {
        std::string document;
        std::string events;
    };
    // In the nested case, expanding c would give 8 times 8 times 8 letters, 512 in all; the
    // expected text holds just the reference as it was written.
    const Case cases[] = {
        // "&amp;" in an attribute comes back as "&", whichever way it was written.
        {"<a x='1&amp;2&#38;3&lt;4'/>", "<a x=[1&2&3<4]></a>"},
        // XHTML names without their DTD give their characters; unknown names stay as written.
        {"<a t='&nbsp;&eacute;&bogus;'>caf&eacute;&mdash;&bogus;&amp;x</a>",
         "<a t=[\u00A0é&bogus;]>(caf)(é)(—)(&bogus;)(&)(x)</a>"},
        // What an escape produced is never read again.
        {"<a t='&amp;nbsp;'>&amp;nbsp;</a>", "<a t=[&nbsp;]>(&)(nbsp;)</a>"},
        // Declared entities, internal or external, are not expanded and nothing is fetched.
        {"<!DOCTYPE x [<!ENTITY a 'AAA'><!ENTITY e SYSTEM 'file:///etc/passwd'>]><x y='&a;'>&a;&e;</x>",
         "<x y=[&a;]>(&a;)(&e;)</x>"},
        {"<!DOCTYPE x [<!ENTITY a 'aaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;'><!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;'>]>"
         "<x>&c;</x>",
         "<x>(&c;)</x>"},
        // An XHTML document with a DTD that is never loaded.
        {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">"
         "<html xmlns='http://www.w3.org/1999/xhtml'><p>&copy;</p></html>",
         "<html{http://www.w3.org/1999/xhtml}><p{http://www.w3.org/1999/xhtml}>(©)</p></html>"},
        {"<a><![CDATA[x<y&z]]></a>", "<a>(x<y&z)</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto r = parse(c.document);
        // Unknown names and unexpanded entities are text, not errors, so these documents have to
        // succeed as well.
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.events, c.events);
    }
}

TEST(XmlParser, NamespacesAndErrors) {
    std::string doc = "<opf:package xmlns:opf='http://www.idpf.org/2007/opf' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                      "<dc:title xml:lang='en'>T</dc:title></opf:package>";
    EXPECT_EQ(parse(doc).events,
              "<package{http://www.idpf.org/2007/opf}|opf:package><title{http://purl.org/dc/elements/1.1/}|dc:title "
              "xml:lang=[en]>(T)</title></package>");
    // Without namespace processing the prefix stays in the name itself and no uri is given, so
    // neither braces nor a bar appear.
    EXPECT_EQ(parse(doc, false).events, "<opf:package><dc:title xml:lang=[en]>(T)</dc:title></opf:package>");

    struct Case {
        std::string document;
        // A positive value is the exact error wanted; -1 wants a failure whose code is neither 0
        // nor ErrorDocumentEnd.
        int code;  // 0: parses
        std::string events;
    };
    // The last case passes its length because the text contains zero bytes, where a plain literal
    // would end: a two-byte order mark and eight two-byte characters make 18.
    const Case cases[] = {
        // Cut between tags or inside text: the document ends early, what came is delivered.
        {"<p><t>T</t><s>", xml::Parser::ErrorDocumentEnd, "<p><t>(T)</t><s>"},
        {"<p><t>Te", xml::Parser::ErrorDocumentEnd, "<p><t>(Te)"},
        // Cut inside a tag: another failure.
        {"<p><t>T</t><s a='", -1, "<p><t>(T)</t>"},
        {"not xml", -1, ""},
        {"", xml::Parser::ErrorDocumentEnd, ""},
        {"<a></b>", -1, "<a>"},
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", 0, "<a>(é)</a>"},
        {std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18), 0, "<a>(é)</a>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto r = parse(c.document);
        EXPECT_EQ(r.ok, c.code == 0);
        if (c.code > 0) {
            EXPECT_EQ(r.code, c.code);
        } else if (c.code < 0) {
            EXPECT_NE(r.code, 0);
            EXPECT_NE(r.code, xml::Parser::ErrorDocumentEnd);
        }
        // Events are compared for failing documents too: what came before the error must have been
        // delivered.
        EXPECT_EQ(r.events, c.events);
    }
}

TEST(XmlParser, AbortStopsTheParse) {
    auto r = parse("<a><b/><c/><d>text</d></a>", true, "b");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.events, "<a><b>");
}
