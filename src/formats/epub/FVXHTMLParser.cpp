/*
 * Runs an XML pass over a section and yields, by mode, its plain text, its images, or head styles
 * and body markup for an HTML page. Each parse method prepares its result, calls run, which resets
 * the state of the pass, and takes the result away. In render mode text is buffered until the next
 * tag, and must be written while the depth counters still describe the element it stands in. A
 * stack of open elements drives those counters, and a few flags turn loose line breaks into
 * paragraphs until a real paragraph appears.
 */
#include "FVXHTMLParser.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "FVDataAdditions.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "hyphenation/FVHyphenator.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "zip/ZipArchive.h"

namespace {

const char* const kSVGNamespace = "http://www.w3.org/2000/svg";

// Elements that HTML knows as empty: an end tag would be wrong ("</br>" reads as a second line break) and is never
// written.
bool isVoidElement(const std::string& lowerName) {
    static const char* const names[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                        "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return lowerName == n; });
}

bool isRawTextElement(const std::string& lowerName) { return lowerName == "script" || lowerName == "style"; }

bool isForeignRoot(const std::string& lowerName) { return lowerName == "svg" || lowerName == "math"; }

// Text escapes "<", "&" and ">"; an attribute value (in double quotes) "<", "&" and '"'.
void escapeMarkup(std::string_view s, std::string& out, bool attribute) {
    // Going byte by byte is sound in UTF-8, because these ASCII characters never occur inside a
    // longer sequence.
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>' && !attribute)
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else
            out += c;
    }
}

void escapeText(std::string_view s, std::string& out) { escapeMarkup(s, out, false); }

void escapeAttribute(std::string_view s, std::string& out) { escapeMarkup(s, out, true); }

// Script and style text as HTML reads it: raw, except that nothing in it may end the element early ("</") or switch the
// HTML parser into comment handling ("<!--").
void appendRawText(std::string_view s, std::string& out) {
    std::size_t i = 0;
    while (i < s.size()) {
        // The added backslash changes nothing inside a script string, where an escaped slash is
        // still a slash, but the HTML parser no longer sees an end tag.
        if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/') {
            out += "<\\/";
            i += 2;
        } else if (s[i] == '<' && s.substr(i, 4) == "<!--") {
            out += "<\\!--";
            i += 4;
        } else {
            out += s[i++];
        }
    }
}

// Only white space (line breaks and Unicode spaces included).
bool isBlank(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            if (!(b == ' ' || (b >= 0x09 && b <= 0x0D))) return false;
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence: the ideographic space starts with 0xE3
        // and takes three bytes. Shorter text at the end is cut by substr, and the loop stops once
        // the index reaches or passes the size.
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        std::u16string u = core::toUtf16(s.substr(i, len));
        // Characters beyond the basic plane arrive as two UTF-16 units and are joined before they
        // are classified.
        UChar32 c = u.size() == 2 ? U16_GET_SUPPLEMENTARY(u[0], u[1]) : (u.empty() ? 0 : u[0]);
        if (!u_isUWhiteSpace(c) && u_charType(c) != U_SPACE_SEPARATOR) return false;
        i += len;
    }
    return true;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return core::toLower(a) == core::toLower(b); }

}  // namespace

FVXHTMLParser::FVXHTMLParser(std::string_view data) : FVXHTMLParser(data, std::nullopt, std::nullopt) {}

FVXHTMLParser::FVXHTMLParser(std::string_view data, std::optional<std::string> zipPath,
                             std::optional<std::string> basePath)
    : data_(data), zipPath_(std::move(zipPath)), basePath_(std::move(basePath)) {
    // Having a zip path is what switches on embedded images and drops stylesheet links, so an
    // empty one must count as none.
    if (zipPath_ && zipPath_->empty()) zipPath_.reset();
}

FVXHTMLParser::~FVXHTMLParser() = default;

// Resets everything a pass changes, so one object can be parsed repeatedly and in different modes.
// The opened archive is not reset and serves later passes too.
bool FVXHTMLParser::run(Mode mode) {
    mode_ = mode;
    rootSeen_ = beginBodySeen_ = endBodySeen_ = false;
    pSeen_ = pSubbed_ = lastPSubbed_ = false;
    currentStyle_.reset();
    currentStyleText_.clear();
    pendingText_.clear();
    rawTextDepth_ = foreignDepth_ = verbatimDepth_ = 0;
    openElements_.clear();
    xml::Parser parser(data_);
    parser.setDelegate(this);
    parser.setShouldProcessNamespaces(true);
    bool ok = parser.parse();
    // Writes text that no further tag pushed out, as when the input breaks off. Only render mode
    // has the result that flushText writes to.
    if (mode_ == Mode::Render) flushText();
    return ok;
}

std::string FVXHTMLParser::parseText() {
    text_.clear();
    text_.reserve(5120);
    // The outcome is ignored on purpose of the return type: a failed parse still gives the text
    // read up to that point.
    run(Mode::Text);
    return std::move(text_);
}

std::optional<FVXHTMLImageInfo> FVXHTMLParser::parseImages() {
    // The result exists only while the pass runs, and the image handler relies on it being there.
    // A failed parse gives nothing rather than a partial list.
    imageInfo_.emplace();
    bool ok = run(Mode::Images);
    auto info = std::move(imageInfo_);
    imageInfo_.reset();
    if (!ok) return std::nullopt;
    return info;
}

std::optional<FVXHTMLRenderInfo> FVXHTMLParser::parseRenderWithOptions(unsigned options) {
    auto& defaults = FolivoDefaults::sharedDefaults();
    // With no language set, "none" is asked for; a hyphenator without a dictionary is then dropped
    // by the overload below.
    auto hyphenator = FVHyphenator::hyphenatorWithLocaleIdentifier(defaults.hyphenationLanguage().value_or("none"));
    return parseRenderWithOptions(options, std::move(hyphenator), defaults.allowStyles(), defaults.allowImages());
}

std::optional<FVXHTMLRenderInfo> FVXHTMLParser::parseRenderWithOptions(unsigned options,
                                                                       std::shared_ptr<FVHyphenator> hyphenator,
                                                                       bool allowStyles, bool allowImages) {
    opts_ = options;
    allowStyles_ = allowStyles;
    allowImages_ = allowImages;
    // Reduced to null when it has no dictionary, so flushText need only test the pointer.
    hyphenator_ = hyphenator && hyphenator->hasDictionary() ? std::move(hyphenator) : nullptr;
    renderInfo_.emplace();
    bool ok = run(Mode::Render);
    hyphenator_.reset();
    auto info = std::move(renderInfo_);
    renderInfo_.reset();
    if (!ok) return std::nullopt;
    return info;
}

// --- events -----------------------------------------------------------------------------

void FVXHTMLParser::parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&,
                                          const std::string&, const xml::Attributes& attributes) {
    std::string lower = core::toLower(elementName);
    // Text before this tag goes out first. Were it flushed after a script element had raised the
    // raw depth, ordinary text would be written unescaped.
    if (mode_ == Mode::Render) flushText();
    // A drawing of its own (an SVG file in the spine) has no body: the drawing is the page.
    if (!rootSeen_) {
        rootSeen_ = true;
        if (lower == "svg") beginBodySeen_ = true;
    }
    // Must come before the body is marked as begun. The body's values are noted after those of
    // html and replace them when both are valid.
    if (mode_ == Mode::Render && !inBody() && (lower == "html" || lower == "body")) noteDirection(attributes);
    if (lower == "body") {
        beginBodySeen_ = true;
        endBodySeen_ = false;
        // The body tag itself is not written, here or at its end; the result holds only what lies
        // inside.
        return;
    }
    switch (mode_) {
        case Mode::Text:
            break;
        case Mode::Images:
            startImagesElement(lower, attributes);
            break;
        case Mode::Render:
            startRenderElement(elementName, lower, attributes);
            break;
    }
}

void FVXHTMLParser::parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                                        const std::string&) {
    std::string lower = core::toLower(elementName);
    // Flushed before the counters drop, so the text of a script is still treated as raw, and
    // before the end tag is written, so it lands inside its element.
    if (mode_ == Mode::Render) flushText();
    if (lower == "body") {
        endBodySeen_ = true;
        return;
    }
    if (mode_ == Mode::Render) endRenderElement(elementName, lower);
}

void FVXHTMLParser::parserFoundCharacters(xml::Parser&, std::string_view characters) {
    switch (mode_) {
        case Mode::Text:
            if (inBody()) text_.append(characters);
            break;
        case Mode::Images:
            break;
        case Mode::Render:
            if (inBody())
                pendingText_.append(characters);
            else if (currentStyle_)
                currentStyleText_.append(characters);
            break;
    }
}

// The page keeps the direction and language its html and body elements give; the values go
// into the page's markup, so only those HTML knows are taken.
void FVXHTMLParser::noteDirection(const xml::Attributes& attributes) {
    auto& info = *renderInfo_;
    if (auto dir = attributes.value("dir")) {
        const std::string value = core::toLower(FVStringAdditions::stringByTrimmingWhitespace(*dir));
        if (value == "rtl" || value == "ltr" || value == "auto") info.direction = value;
    }
    std::optional<std::string> lang = attributes.value("xml:lang");
    // xml:lang comes first; lang is read only when that is missing or empty.
    if (!lang || lang->empty()) lang = attributes.value("lang");
    if (lang) {
        const std::string value = FVStringAdditions::stringByTrimmingWhitespace(*lang);
        // Letters, digits and hyphens, at most 64 in all: "ar-EG" passes, while "en_US" is ignored
        // and leaves any earlier value standing.
        const bool tag = !value.empty() && value.size() <= 64 && std::all_of(value.begin(), value.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        });
        if (tag) info.language = value;
    }
}

// --- images -----------------------------------------------------------------------------

void FVXHTMLParser::startImagesElement(const std::string& name, const xml::Attributes& attributes) {
    auto& info = *imageInfo_;
    if (name == "img") {
        std::string src = attributes.value("src").value_or("");
        // If the archive cannot supply the image, the original src stays, so the image keeps its
        // place in the list.
        if (zipPath_)
            if (auto url = convertZippedImageToSourceAttribute(src)) src = *url;
        // Source and alternative text are added together or not at all, which keeps the two lists
        // parallel.
        if (!src.empty()) {
            info.imageSrcs.push_back(src);
            info.imageAlts.push_back(attributes.value("alt").value_or(""));
        }
    } else if (name == "a" && attributes.value("href").value_or("").empty()) {
        std::string anchor = attributes.value("name").value_or("");
        if (anchor.empty()) anchor = attributes.value("id").value_or("");
        if (!anchor.empty()) {
            if (!info.imageAnchorIndexes.contains(anchor)) info.imageAnchorOrder.push_back(anchor);
            // The number of images so far is the index of the next one: after two images an anchor
            // gets 2, the third. An anchor behind the last image gets an index equal to the list's
            // size, so it must be checked before use. A repeated name keeps its first place in the
            // order but takes the later index.
            info.imageAnchorIndexes[anchor] = info.imageSrcs.size();
        }
    }
}

std::optional<std::string> FVXHTMLParser::convertZippedImageToSourceAttribute(const std::string& src) const {
    if (src.empty() || !zipPath_) return std::nullopt;
    // One archive for all the images of the section: its directory is read once, not once an image.
    if (!archiveOpened_) {
        // Set before the attempt, so an archive that fails to open is not tried again for every
        // image.
        archiveOpened_ = true;
        archive_ = ZipArchive::archiveWithFile(*zipPath_);
    }
    const auto& archive = archive_;
    if (!archive) return std::nullopt;
    std::string base = basePath_.value_or("");
    // With base "OEBPS/Text" and src "a.png" the entry looked up is "OEBPS/Text/a.png".
    auto bytes = archive->dataForEntryNamed(base.empty() ? src : base + "/" + src);
    if (!bytes) return std::nullopt;
    return "data:image/" + core::toLower(core::Paths::extension(src)) + ";base64," +
           FVDataAdditions::base64Encoding(*bytes);
}

// --- page -------------------------------------------------------------------------------

void FVXHTMLParser::flushText() {
    if (pendingText_.empty()) return;
    auto& info = *renderInfo_;
    if (rawTextDepth_ > 0) {
        appendRawText(pendingText_, info.body);
    } else {
        std::string escaped;
        escaped.reserve(pendingText_.size() + 16);
        escapeText(pendingText_, escaped);
        // The text is escaped first, so the hyphenator sees markup it leaves alone and never mistakes a "<" of the text
        // for a tag.
        if (hyphenator_ && verbatimDepth_ == 0)
            info.body += hyphenator_->hyphenate(escaped);
        else
            info.body += escaped;
        // White space between two line breaks does not end the run, so breaks on separate lines
        // still make one paragraph; any visible text does end it.
        if (lastPSubbed_ && !isBlank(pendingText_)) lastPSubbed_ = false;
    }
    pendingText_.clear();
}

void FVXHTMLParser::startRenderElement(const std::string& name, const std::string& lower,
                                       const xml::Attributes& attributes) {
    auto& info = *renderInfo_;
    if (!inBody()) {
        if (lower == "link") {
            // Links are kept only when there is no zip path, whereas style elements are kept
            // either way if styles are allowed.
            if (!zipPath_ && allowStyles_ && equalsIgnoringCase(attributes.value("rel").value_or(""), "stylesheet")) {
                std::string link;
                link.reserve(128);
                appendOpenTag(name, lower, attributes, link, false);
                info.headStyles.push_back(std::move(link));
            }
        } else if (lower == "style" && allowStyles_) {
            std::string style;
            style.reserve(512);
            appendOpenTag(name, lower, attributes, style, false);
            // Only the open tag is ready here. The text gathers in currentStyleText_, and
            // endRenderElement joins the two at the end tag.
            currentStyle_ = std::move(style);
            currentStyleText_.clear();
        }
        return;
    }

    // Where HTML will read this element's text: as text inside svg and math, raw inside a script or style element
    // elsewhere. Code and style sheets are never hyphenated, wherever they stand.
    std::uint8_t kind = isForeignRoot(lower) ? kForeign : 0;
    // A script in plain HTML is raw. A style inside svg is verbatim: its text is escaped like any
    // other but not hyphenated.
    if (isRawTextElement(lower)) kind = foreignDepth_ == 0 ? kRaw : kVerbatim;
    // Every body element pushes one entry, void ones too, because the parser reports an end for
    // each. This has to happen before the early returns below, or the pops would no longer match.
    openElements_.push_back(kind);
    if (kind == kForeign) ++foreignDepth_;
    if (kind == kRaw) ++rawTextDepth_;
    if (kind == kRaw || kind == kVerbatim) ++verbatimDepth_;

    // Remembers whether the element just before was a substituted break, since any other element
    // must end the run.
    bool previousSubbed = lastPSubbed_;
    lastPSubbed_ = false;
    bool image = lower == "img";
    if (image && zipPath_ && allowImages_) {
        // When the image cannot be embedded there is no replacement, and the tag is written with
        // its original src.
        auto url = convertZippedImageToSourceAttribute(attributes.value("src").value_or(""));
        appendOpenTag(name, lower, attributes, info.body, true, url);
        return;
    }
    if (!pSeen_) {
        if (lower == "p") {
            // A real paragraph: the breaks that were made paragraphs go back to breaks.
            if (pSubbed_) {
                // Suppose "one", a break and "two" were written as "one", an open paragraph tag
                // and "two". Once a real paragraph turns up, that tag becomes a break again, and
                // pSeen_ stops further substitution for the rest of the section.
                std::string& body = info.body;
                std::string out;
                out.reserve(body.size());
                std::size_t pos = 0, at;
                while ((at = body.find("<p>", pos)) != std::string::npos) {
                    out.append(body, pos, at - pos);
                    out += "<br />";
                    pos = at + 3;
                }
                out.append(body, pos, std::string::npos);
                body = std::move(out);
            }
            pSeen_ = true;
        } else if ((opts_ & SubstituteLineBreaks) && lower == "br" && attributes.empty()) {
            // Two breaks in a row: the first writes the paragraph tag, the second finds
            // previousSubbed set and writes nothing. A break with attributes is not substituted.
            pSubbed_ = true;
            lastPSubbed_ = true;
            // A run of breaks makes one paragraph; it stays open (HTML closes it at the next).
            if (!previousSubbed) info.body += "<p>";
            return;
        }
    }
    appendOpenTag(name, lower, attributes, info.body, image);
}

void FVXHTMLParser::endRenderElement(const std::string& name, const std::string& lower) {
    auto& info = *renderInfo_;
    if (!inBody()) {
        // Head styles are added to the result only here, so one whose end tag never comes is left
        // out.
        if (lower == "style" && currentStyle_) {
            std::string style = std::move(*currentStyle_);
            currentStyle_.reset();
            appendRawText(currentStyleText_, style);
            currentStyleText_.clear();
            style += "</style>";
            info.headStyles.push_back(std::move(style));
        }
        return;
    }
    if (!openElements_.empty()) {
        // Undoes exactly what the matching start added, before any return below can skip it.
        std::uint8_t kind = openElements_.back();
        openElements_.pop_back();
        if (kind == kForeign) --foreignDepth_;
        if (kind == kRaw) --rawTextDepth_;
        if (kind == kRaw || kind == kVerbatim) --verbatimDepth_;
    }
    // Returns with the flag still set, so that a break following directly is seen as part of the
    // same run.
    if (lastPSubbed_ && lower == "br") return;  // the break that became a paragraph
    lastPSubbed_ = false;
    if (isVoidElement(lower)) return;
    info.body += "</";
    info.body += name;
    info.body += '>';
}

// Writes the start tag with its attributes escaped again. replacedSrc, when given, stands in for
// the value of the plain src attribute; attributes with a prefix are copied as they are.
void FVXHTMLParser::appendOpenTag(const std::string& name, const std::string& lower, const xml::Attributes& attributes,
                                  std::string& out, bool image, std::optional<std::string> replacedSrc) {
    out += '<';
    out += name;
    // Without its namespace an SVG element would not draw; the XML parser hands the declaration over apart from the
    // attributes.
    if (lower == "svg" && allowImages_) {
        out += " xmlns=\"";
        out += kSVGNamespace;
        out += '"';
    }
    bool body = inBody();
    for (const auto& attribute : attributes.all()) {
        const std::string& attributeName = attribute.localName;
        if (attribute.prefix.empty()) {
            // With images off, the tag remains without its source, so its alternative text can
            // still be shown.
            if (image && !allowImages_ && attributeName == "src") continue;
            if (attributeName == "style") {
                if (!allowStyles_) continue;
                // Set only for style attributes that are really written inside the body; those on
                // head elements do not count.
                if (body) renderInfo_->hasBodyStyles = true;
            }
        }
        out += ' ';
        out += attribute.qualifiedName();
        out += "=\"";
        if (replacedSrc && attribute.prefix.empty() && attributeName == "src")
            escapeAttribute(*replacedSrc, out);
        else
            escapeAttribute(attribute.value, out);
        out += '"';
    }
    // Only void elements close themselves. HTML ignores the slash on others, so an empty div must
    // get a separate end tag or it would swallow what follows.
    out += isVoidElement(lower) ? " />" : ">";
}
