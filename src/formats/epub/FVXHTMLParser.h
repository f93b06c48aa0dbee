#pragma once
// Reads one EPUB section (an XHTML document) in a single pass and gives one of three things: the plain text of its body
// (for search), its images with their alternative texts and anchors (picture books, sizing), or its body rebuilt as
// HTML for the page view, with the head's style sheets, and with styles, images and soft hyphens kept or dropped as the
// settings "allowStyles", "allowImages" and "hyphenationLanguage" say.
//
// A parser belongs to one caller; each parse is synchronous. Text and image parses may run on any thread; the page
// parse reads the settings store, so it runs on the main thread.
//
// The page HTML is made for an HTML parser: text is escaped (& < >), attribute values too (& < "), elements that HTML
// knows as empty are written as such, and the text of scripts and style sheets is written as HTML reads it (raw, so
// that nothing can close them early). Text in the page and the plain text agree character for character, apart from
// soft hyphens (U+00AD), which only the page has.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FVXHTMLImageInfo.h"
#include "FVXHTMLRenderInfo.h"
#include "platform/xml/Parser.h"

class FVHyphenator;
class ZipArchive;

class FVXHTMLParser : private xml::ParserDelegate {
public:
    // Page option: in a section that has no real paragraphs, runs of attribute-less line breaks become paragraphs.
    static constexpr unsigned SubstituteLineBreaks = 2;

    explicit FVXHTMLParser(std::string_view data);
    // zipPath: the EPUB file, when the section comes from a book that is not unpacked; its images then become data
    // URLs. basePath: the section's folder inside the package.
    FVXHTMLParser(std::string_view data, std::optional<std::string> zipPath, std::optional<std::string> basePath);
    ~FVXHTMLParser() override;

    // The text of the body, entities answered, elements adding nothing. What came before an error in a broken document
    // is still answered.
    std::string parseText();
    // nullopt when the document is not well-formed.
    std::optional<FVXHTMLImageInfo> parseImages();
    // Main thread. nullopt when the document is not well-formed.
    std::optional<FVXHTMLRenderInfo> parseRenderWithOptions(unsigned options);
    // The same with the hyphenator given (none: no soft hyphens); for callers that already hold one, and for the
    // settings store's absence in tests.
    std::optional<FVXHTMLRenderInfo> parseRenderWithOptions(unsigned options, std::shared_ptr<FVHyphenator> hyphenator,
                                                            bool allowStyles, bool allowImages);

private:
    enum class Mode { Text, Images, Render };

    bool run(Mode mode);
    bool inBody() const { return beginBodySeen_ && !endBodySeen_; }

    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string& namespaceURI,
                               const std::string& qualifiedName, const xml::Attributes& attributes) override;
    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string& namespaceURI,
                             const std::string& qualifiedName) override;
    void parserFoundCharacters(xml::Parser&, std::string_view characters) override;

    void startImagesElement(const std::string& name, const xml::Attributes& attributes);
    void noteDirection(const xml::Attributes& attributes);
    void startRenderElement(const std::string& name, const std::string& lowerName, const xml::Attributes& attributes);
    void endRenderElement(const std::string& name, const std::string& lowerName);
    // Writes the text gathered since the last element event.
    void flushText();
    void appendOpenTag(const std::string& name, const std::string& lowerName, const xml::Attributes& attributes,
                       std::string& out, bool image, std::optional<std::string> replacedSrc = std::nullopt);
    // The image as a data URL read from the book file; nullopt when it cannot be read.
    std::optional<std::string> convertZippedImageToSourceAttribute(const std::string& src) const;

    std::string data_;
    std::optional<std::string> zipPath_;
    std::optional<std::string> basePath_;
    // The book file, opened at the section's first image.
    mutable bool archiveOpened_ = false;
    mutable std::shared_ptr<ZipArchive> archive_;

    Mode mode_ = Mode::Text;
    bool rootSeen_ = false;
    bool beginBodySeen_ = false;
    bool endBodySeen_ = false;
    // Line-break substitution: a real paragraph was met; a break became a paragraph; the last thing written was such a
    // paragraph.
    bool pSeen_ = false;
    bool pSubbed_ = false;
    bool lastPSubbed_ = false;
    unsigned opts_ = 0;
    bool allowStyles_ = true;
    bool allowImages_ = true;
    std::shared_ptr<FVHyphenator> hyphenator_;

    // The head style element being collected: its open tag and its text.
    std::optional<std::string> currentStyle_;
    std::string currentStyleText_;
    // Body text not yet written, and where it goes.
    std::string pendingText_;
    static constexpr std::uint8_t kForeign = 1;   // svg or math, where HTML reads style and script as text
    static constexpr std::uint8_t kRaw = 2;       // a script or style element elsewhere, read raw
    static constexpr std::uint8_t kVerbatim = 3;  // a script or style element inside svg or math
    std::vector<std::uint8_t> openElements_;      // the body's open elements, by kind
    int rawTextDepth_ = 0;
    int foreignDepth_ = 0;
    int verbatimDepth_ = 0;  // inside any script or style element: no soft hyphens

    std::string text_;
    std::optional<FVXHTMLImageInfo> imageInfo_;
    std::optional<FVXHTMLRenderInfo> renderInfo_;
};
