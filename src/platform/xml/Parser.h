#pragma once
// The event XML parser every caller shares (package documents, tables of contents, book
// text, feeds, service replies), over libxml2's SAX2 push parser.
//
// It never reaches the network, never loads a DTD and never expands entities: a named
// entity that the document does not get from XML itself (&nbsp;, &mdash; ... in book text
// without its DTD) is answered with its XHTML character, an unknown name with the literal
// text "&name;". Declared entities are not expanded either (they come out as "&name;"),
// so no document can blow itself up or pull in a file.
//
// parse() is synchronous and calls the delegate on the calling thread; a parser may be
// used on any thread, one parse at a time.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xml {

struct Attribute {
    std::string localName;
    std::string prefix;
    std::string namespaceURI;
    std::string value;
    // "prefix:localName", or the local name without a prefix.
    std::string qualifiedName() const { return prefix.empty() ? localName : prefix + ":" + localName; }
};

// The attributes of one element, in document order.
class Attributes {
public:
    Attributes() = default;
    explicit Attributes(std::vector<Attribute> list) : list_(std::move(list)) {}
    // The value of the attribute with this qualified name ("href", "xml:lang"); nullopt when absent.
    std::optional<std::string> value(std::string_view qualifiedName) const;
    const std::vector<Attribute>& all() const { return list_; }
    bool empty() const { return list_.empty(); }

private:
    std::vector<Attribute> list_;
};

class Parser;

// Optional callbacks: every method has an empty default.
class ParserDelegate {
public:
    virtual ~ParserDelegate() = default;
    // With namespace processing on, elementName is the local name ("title" for "dc:title")
    // and namespaceURI the element's namespace; off, elementName is the qualified name.
    virtual void parserDidStartElement(Parser&, const std::string& /*elementName*/,
                                       const std::string& /*namespaceURI*/,
                                       const std::string& /*qualifiedName*/, const Attributes&) {}
    virtual void parserDidEndElement(Parser&, const std::string& /*elementName*/,
                                     const std::string& /*namespaceURI*/,
                                     const std::string& /*qualifiedName*/) {}
    // Text arrives in pieces; a delegate appends them.
    virtual void parserFoundCharacters(Parser&, std::string_view /*characters*/) {}
    // CDATA sections are text too unless a delegate wants them apart.
    virtual void parserFoundCDATA(Parser& parser, std::string_view data) { parserFoundCharacters(parser, data); }
};

class Parser {
public:
    // libxml2's codes that callers test for.
    static constexpr int ErrorDocumentEnd = 5;  // the document ends early (cut between tags or in text)

    // The parser keeps its own copy of the bytes.
    explicit Parser(std::string_view data);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    void setDelegate(ParserDelegate* delegate) { delegate_ = delegate; }
    ParserDelegate* delegate() const { return delegate_; }
    // On by default.
    void setShouldProcessNamespaces(bool on) { processNamespaces_ = on; }
    bool shouldProcessNamespaces() const { return processNamespaces_; }

    // Parses the whole document; answers whether it was well-formed. Events that came
    // before an error have been delivered.
    bool parse();
    // From a delegate callback: stops the parse; parse() then answers false.
    void abortParsing();

    // The first fatal error (libxml2's code, 0 when none), its text and where it was.
    int errorCode() const { return errorCode_; }
    const std::string& errorDescription() const { return errorDescription_; }
    int lineNumber() const { return errorLine_; }

private:
    struct Impl;
    friend struct Impl;

    std::string data_;
    ParserDelegate* delegate_ = nullptr;
    bool processNamespaces_ = true;
    int errorCode_ = 0;
    std::string errorDescription_;
    int errorLine_ = 0;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xml
