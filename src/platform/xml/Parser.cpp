/*
 * Runs an in-memory XML document through libxml2's push parser and passes what it finds to a
 * ParserDelegate as elements, text and CDATA. Each call of parse() makes one Impl, which libxml2
 * hands back to the static callbacks as their context and which holds the abort flag and the
 * entities made during the run. Entity names go through getEntity to entityFor; those in
 * attributes come back as references, which decodeAttributeValue turns into text. The first fatal
 * error ends up in the parser's error fields, and parse() fills them itself when a failure left
 * none.
 */
#include "platform/xml/Parser.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <cstring>
#include <map>
#include <mutex>

namespace xml {

namespace {

// Bytes handed to libxml2 per push; large enough that the per-call overhead vanishes.
constexpr std::size_t kChunkSize = 64 * 1024;

// Null gives an empty view, since libxml2 passes null for an absent prefix or namespace. The view
// only borrows libxml2's memory, so callers copy it before their callback returns.
std::string_view view(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// Appends one code point as UTF-8, one to four bytes by its size. U+00A0 takes the two-byte
// branch: 0xA0 >> 6 is 2, giving C2, and the low six bits 0x20 give A0.
void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC, for example, becomes E2 82 AC: the top four bits, then two groups of six.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The characters of an XHTML entity name ("nbsp" → U+00A0), nullopt for unknown names.
std::optional<std::string> xhtmlEntityText(std::string_view name) {
    // The lookup needs a terminated string, which a view into a longer text is not.
    std::string n(name);
    const htmlEntityDesc* desc = htmlEntityLookup(reinterpret_cast<const xmlChar*>(n.c_str()));
    if (!desc) return std::nullopt;
    std::string out;
    appendUtf8(out, desc->value);
    return out;
}

// Without entity substitution libxml2 hands an attribute's "&" (written "&amp;" or
// "&#38;") as "&#38;" and keeps other entity references as "&name;". One pass from the
// left turns them into text; what a replacement produced is never scanned again, so
// "&amp;nbsp;" stays the text "&nbsp;".
std::string decodeAttributeValue(std::string_view raw) {
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        char c = raw[i];
        if (c == '&') {
            // Near the end of the text compare() sees fewer than five characters and simply
            // differs. In "a&#38;nbsp;" the index jumps from 1 to 6, past the reference, so
            // "nbsp;" is then copied as plain letters.
            if (raw.compare(i, 5, "&#38;") == 0) {
                out += '&';
                i += 5;
                continue;
            }
            std::size_t semi = raw.find(';', i + 1);
            // The second test passes over "&;", which has no name. With an unknown name only the
            // "&" is copied below and the scan goes on right after it, so "&foo;" stays as written
            // and a later reference is still found.
            if (semi != std::string_view::npos && semi > i + 1) {
                if (auto text = xhtmlEntityText(raw.substr(i + 1, semi - i - 1))) {
                    out += *text;
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

void initLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

}  // namespace

std::optional<std::string> Attributes::value(std::string_view qualifiedName) const {
    for (const auto& a : list_) {
        // An attribute without a prefix is matched by its local name, one with a prefix by its
        // qualified name. The first match wins, and nullopt tells a missing attribute from an
        // empty one.
        if (a.prefix.empty() ? a.localName == qualifiedName : a.qualifiedName() == qualifiedName) return a.value;
    }
    return std::nullopt;
}

struct Parser::Impl {
    Parser& owner;
    // Set only while libxml2's context exists; abortParsing and getEntity test it before use.
    xmlParserCtxtPtr ctxt = nullptr;
    bool aborted = false;

    // Entities made for undeclared names, owned here for the life of the parse. libxml2
    // reads but never frees entities that a getEntity handler answers.
    struct OwnedEntity {
        // Its name and content point into the two strings below, so the object must stay where it
        // was made: moving a short string can move its characters too.
        xmlEntity entity{};
        std::string name;
        std::string content;
    };
    // The flag is part of the key because the same name needs a different kind of entity in an
    // attribute than in content.
    std::map<std::pair<std::string, bool>, std::unique_ptr<OwnedEntity>> entities;

    explicit Impl(Parser& p) : owner(p) {}

    // Answers with an entity for whatever name is asked, known or not, since a null answer would
    // make libxml2 report the name as undeclared. In content "&nbsp;" yields U+00A0, while an
    // unknown "&foo;" yields its own spelling as text.
    xmlEntityPtr entityFor(std::string_view name, bool inAttribute) {
        auto key = std::make_pair(std::string(name), inAttribute);
        auto it = entities.find(key);
        if (it != entities.end()) return &it->second->entity;
        auto e = std::make_unique<OwnedEntity>();
        e->name = key.first;
        auto text = xhtmlEntityText(name);
        if (inAttribute) {
            // In an attribute libxml2 writes a general entity back as "&name;", which
            // decodeAttributeValue then reads; its content only has to be harmless text.
            e->content = text.value_or(std::string());
            e->entity.etype = XML_INTERNAL_GENERAL_ENTITY;
        } else {
            // In content a predefined entity's text goes straight to the characters
            // callback, whole, and nothing is parsed or expanded.
            e->content = text ? *text : "&" + e->name + ";";
            e->entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
        }
        e->entity.type = XML_ENTITY_DECL;
        e->entity.name = reinterpret_cast<const xmlChar*>(e->name.c_str());
        e->entity.content = reinterpret_cast<xmlChar*>(e->content.data());
        e->entity.orig = nullptr;
        e->entity.length = static_cast<int>(e->content.size());
        xmlEntityPtr result = &e->entity;
        // Only the owning pointer moves into the map, not the entity, so result stays valid.
        entities.emplace(std::move(key), std::move(e));
        return result;
    }

    static Impl* self(void* ctx) { return static_cast<Impl*>(ctx); }

    static void startElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                             int /*nbNamespaces*/, const xmlChar** /*namespaces*/, int nbAttributes,
                             int /*nbDefaulted*/, const xmlChar** attributes) {
        Impl* impl = self(ctx);
        ParserDelegate* d = impl->owner.delegate_;
        // After an abort the delegate hears nothing more, even if libxml2 still has events to
        // report.
        if (!d || impl->aborted) return;
        std::vector<Attribute> list;
        list.reserve(static_cast<std::size_t>(nbAttributes));
        for (int i = 0; i < nbAttributes; ++i) {
            // SAX2 gives five pointers per attribute: local name, prefix, namespace URI, and the
            // start and end of the value. The value is not terminated, so its length is the
            // distance between the last two.
            const xmlChar** a = attributes + 5 * i;
            Attribute attr;
            attr.localName = std::string(view(a[0]));
            attr.prefix = std::string(view(a[1]));
            attr.namespaceURI = std::string(view(a[2]));
            attr.value = decodeAttributeValue(
                std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3])));
            list.push_back(std::move(attr));
        }
        std::string local(view(localname));
        std::string qname = prefix ? std::string(view(prefix)) + ":" + local : local;
        // Without namespace processing the qualified name stands in for the local name and the URI
        // is empty; endElement follows the same rule, so start and end names agree.
        if (impl->owner.processNamespaces_)
            d->parserDidStartElement(impl->owner, local, std::string(view(uri)), qname, Attributes(std::move(list)));
        else
            d->parserDidStartElement(impl->owner, qname, std::string(), qname, Attributes(std::move(list)));
    }

    static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
        Impl* impl = self(ctx);
        ParserDelegate* d = impl->owner.delegate_;
        if (!d || impl->aborted) return;
        std::string local(view(localname));
        std::string qname = prefix ? std::string(view(prefix)) + ":" + local : local;
        if (impl->owner.processNamespaces_)
            d->parserDidEndElement(impl->owner, local, std::string(view(uri)), qname);
        else
            d->parserDidEndElement(impl->owner, qname, std::string(), qname);
    }

    // One run of text may arrive in several calls, so a delegate has to join the pieces. The view
    // is good only during the call.
    static void characters(void* ctx, const xmlChar* ch, int len) {
        Impl* impl = self(ctx);
        if (!impl->owner.delegate_ || impl->aborted || len <= 0) return;
        impl->owner.delegate_->parserFoundCharacters(
            impl->owner, std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
    }

    static void cdata(void* ctx, const xmlChar* ch, int len) {
        Impl* impl = self(ctx);
        if (!impl->owner.delegate_ || impl->aborted || len <= 0) return;
        impl->owner.delegate_->parserFoundCDATA(
            impl->owner, std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
    }

    static xmlEntityPtr getEntity(void* ctx, const xmlChar* name) {
        Impl* impl = self(ctx);
        // libxml2 asks in the same way for content and attributes; only the parser's state tells
        // which. Without a context, content is assumed.
        int state = impl->ctxt ? impl->ctxt->instate : XML_PARSER_CONTENT;
        bool inAttribute = state == XML_PARSER_START_TAG || state == XML_PARSER_ATTRIBUTE_VALUE;
        return impl->entityFor(view(name), inAttribute);
    }

    // No external entity or DTD is ever fetched, whatever the document asks for.
    static xmlParserInputPtr resolveEntity(void*, const xmlChar*, const xmlChar*) { return nullptr; }

    static void structuredError(void* ctx, xmlErrorPtr error) {
        Impl* impl = self(ctx);
        // Keeps the first fatal error, as later ones are often just its consequences; a nonzero
        // code marks the place as taken. Warnings and recoverable errors are not recorded.
        if (!error || error->level != XML_ERR_FATAL || impl->owner.errorCode_ != 0) return;
        impl->owner.errorCode_ = error->code;
        std::string message = error->message ? error->message : "";
        while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
        impl->owner.errorDescription_ = message;
        impl->owner.errorLine_ = error->line;
    }
};

Parser::Parser(std::string_view data) : data_(data) {}

Parser::~Parser() = default;

// Works only while parse() is running, as from a delegate's callback, because impl_ exists only
// then. The flag is set before libxml2 is stopped, so that callbacks are already muted, and
// parse() then answers false.
void Parser::abortParsing() {
    if (!impl_ || impl_->aborted) return;
    impl_->aborted = true;
    if (impl_->ctxt) xmlStopParser(impl_->ctxt);
}

bool Parser::parse() {
    initLibxml();
    errorCode_ = 0;
    errorDescription_.clear();
    errorLine_ = 0;
    impl_ = std::make_unique<Impl>(*this);

    xmlSAXHandler sax;
    // Events whose handler stays null are not reported.
    std::memset(&sax, 0, sizeof sax);
    // Without this mark libxml2 would not call the namespace-aware element handlers set below.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &Impl::startElement;
    sax.endElementNs = &Impl::endElement;
    sax.characters = &Impl::characters;
    sax.ignorableWhitespace = &Impl::characters;
    sax.cdataBlock = &Impl::cdata;
    sax.getEntity = &Impl::getEntity;
    sax.resolveEntity = &Impl::resolveEntity;
    sax.serror = &Impl::structuredError;

    // The first bytes go in with the context so that libxml2 can tell the encoding.
    std::size_t first = std::min<std::size_t>(4, data_.size());
    xmlParserCtxtPtr ctxt =
        xmlCreatePushParserCtxt(&sax, impl_.get(), data_.data(), static_cast<int>(first), nullptr);
    if (!ctxt) {
        errorCode_ = XML_ERR_NO_MEMORY;
        errorDescription_ = "cannot create the XML parser";
        impl_.reset();
        return false;
    }
    impl_->ctxt = ctxt;
    // No network, no DTD loading, no entity substitution (XML_PARSE_NOENT stays off).
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ctxt->replaceEntities = 0;
    ctxt->loadsubset = 0;
    ctxt->validate = 0;

    std::size_t pos = first;
    // libxml2 sets disableSAX after a fatal error, so the rest is not fed. A document of 100,000
    // bytes goes in as 4, 65,536 and 34,460.
    while (pos < data_.size() && !impl_->aborted && !ctxt->disableSAX) {
        std::size_t n = std::min(kChunkSize, data_.size() - pos);
        xmlParseChunk(ctxt, data_.data() + pos, static_cast<int>(n), 0);
        pos += n;
    }
    // The empty last push tells libxml2 that the input has ended, which is how a document cut off
    // in the middle is found to be malformed.
    if (!impl_->aborted) xmlParseChunk(ctxt, nullptr, 0, 1);

    bool ok = ctxt->wellFormed != 0 && !impl_->aborted;
    // Reached with no code after an abort or when no fatal error was recorded; a failure must not
    // leave the code at 0.
    if (!ok && errorCode_ == 0) {
        errorCode_ = impl_->aborted ? XML_ERR_USER_STOP : (ctxt->errNo ? ctxt->errNo : XML_ERR_INTERNAL_ERROR);
        if (errorDescription_.empty())
            errorDescription_ = impl_->aborted ? "parsing was aborted" : "the document is not well-formed XML";
    }
    impl_->ctxt = nullptr;
    // The context goes before impl_, since it still refers to Impl as its callback data.
    xmlFreeParserCtxt(ctxt);
    impl_.reset();
    return ok;
}

}  // namespace xml
