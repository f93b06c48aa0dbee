/*
 * Turns the parser's element events into navigation points, added to the metadata in the order
 * their content elements close. The delegate carries the label, link, play order and nesting depth
 * from one event to the next, and a point is made only when both a label and a link have been
 * seen.
 */
#include "FVNCXParser.h"

#include <optional>

#include "FVEPUBPath.h"
#include "FVOPFMetaData.h"
#include "FVStringAdditions.h"
#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"

namespace {

class Delegate : public xml::ParserDelegate {
public:
    Delegate(std::shared_ptr<FVOPFMetaData> metaData, std::string folder)
        : metaData_(std::move(metaData)), folder_(std::move(folder)) {}

    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&, const std::string&,
                               const xml::Attributes& attributes) override {
        // Lower-cased so that "navPoint" matches in any spelling of its case; the end handler has
        // to do the same to keep the depth balanced.
        std::string name = core::toLower(elementName);
        if (name == "navpoint") {
            auto order = attributes.value("playOrder");
            // A missing playOrder counts as 0 instead of keeping the previous point's number.
            playOrder_ = order ? static_cast<int>(core::leadingIntegerValue(*order)) : 0;
            ++depth_;
        } else if (name == "text") {
            // Giving the label a value switches text collecting on, and a later text element
            // starts it afresh. It stays on until a content element closes, so white space between
            // the two is gathered as well and trimmed then.
            label_ = std::string();
        } else if (name == "content") {
            src_ = attributes.value("src");
        }
    }

    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                             const std::string&) override {
        std::string name = core::toLower(elementName);
        if (name == "navpoint") {
            --depth_;
        } else if (name == "content" && src_ && label_) {
            // The link is relative to the NCX, which need not sit beside the package document.
            std::string resolved = FVEPUBPath::resolveLink(folder_, *src_);
            // The depth is already raised by the enclosing navPoint, so a top-level point gets
            // level 0 and one nested in it level 1.
            metaData_->addNavigationPoint(std::make_shared<FVEPUBBookNavigationPoint>(
                metaData_, *src_, FVStringAdditions::stringByTrimmingWhitespace(*label_), depth_ - 1, playOrder_,
                resolved));
            // Clearing both keeps this label and link from leaking into the next point; a second
            // content element after the same label adds nothing.
            label_.reset();
            src_.reset();
        }
    }

    void parserFoundCharacters(xml::Parser&, std::string_view characters) override {
        if (label_) label_->append(characters);
    }

private:
    std::shared_ptr<FVOPFMetaData> metaData_;
    std::string folder_;
    std::optional<std::string> label_;
    std::optional<std::string> src_;
    int playOrder_ = 0;
    int depth_ = 0;
};

}  // namespace

bool FVNCXParser::populateMetaData(const std::shared_ptr<FVOPFMetaData>& metaData, const core::Data& ncxData,
                                   const std::string& ncxPath) {
    // The delegate uses the metadata for every point without checking it, so null is turned away
    // here.
    if (!metaData) return false;
    // Declared before the parser, which is given its address, so it outlives it.
    Delegate delegate(metaData, FVEPUBPath::folderOf(ncxPath));
    xml::Parser parser(std::string_view(reinterpret_cast<const char*>(ncxData.data()), ncxData.size()));
    parser.setDelegate(&delegate);
    return parser.parse();
}
