/*
 * Turns the XML events of a package document into a FVOPFMetaData object. A delegate creates the
 * object when the package element opens, fills manifest and spine from start tags, and stores the
 * text values when their end tags arrive. A cover mark may come before or after the item it names,
 * so some covers are settled during parsing and the rest once it has ended. The finished object is
 * then handed to the FVOPFParser that is returned.
 */
#include "FVOPFParser.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "FVOPFMetaData.h"
#include "FVStringAdditions.h"
#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"

namespace {

bool isTextElement(const std::string& name) {
    return name == "title" || name == "identifier" || name == "creator" || name == "language" || name == "date" ||
           name == "publisher" || name == "description" || name == "subject";
}

bool isImageType(const std::string& mediaType) { return core::hasPrefix(core::toLower(mediaType), "image/"); }

// Whether a space-separated property list holds the property.
bool hasProperty(const std::string& properties, std::string_view property) {
    std::size_t i = 0;
    while (i < properties.size()) {
        while (i < properties.size() && std::isspace(static_cast<unsigned char>(properties[i]))) ++i;
        std::size_t end = i;
        while (end < properties.size() && !std::isspace(static_cast<unsigned char>(properties[end]))) ++end;
        // Whole words are compared: "cover-image nav" holds "nav", but "navigation" does not.
        if (end > i && properties.compare(i, end - i, property) == 0) return true;
        i = end;
    }
    return false;
}

// Holds a value in text only between the start of a text element and the next end tag; an empty
// optional means that characters are ignored.
class Delegate : public xml::ParserDelegate {
public:
    std::shared_ptr<FVOPFMetaData> metaData;
    std::optional<std::string> text;
    std::optional<std::string> coverId;
    // EPUB 3 marks its cover on the manifest item; it counts only when the older marks name none.
    std::shared_ptr<FVOPFItem> coverImageItem;

    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&, const std::string&,
                               const xml::Attributes& attributes) override {
        std::string name = core::toLower(elementName);
        auto attr = [&](const char* key) { return attributes.value(key).value_or(std::string()); };
        if (name == "package") {
            // A further package element starts over with a fresh object, so the cover marks of the
            // one before must go as well.
            metaData = FVOPFMetaData::create();
            coverId.reset();
            coverImageItem.reset();
            return;
        }
        if (isTextElement(name)) {
            text = std::string();
            return;
        }
        if (!metaData) return;
        if (name == "item") {
            auto item = std::make_shared<FVOPFItem>(metaData, attr("id"), attr("href"), attr("media-type"));
            metaData->addItem(item);
            // Works when the meta element came before the manifest; parserWithData handles the
            // other order. Ids are compared without regard to case, and an item that is no image
            // cannot become the cover.
            if (coverId && core::toLower(*coverId) == core::toLower(item->itemId()) && isImageType(item->mediaType()))
                metaData->setCover(item);
            // The first marked image is kept aside rather than set, since a meta element naming
            // another cover may still follow.
            if (!coverImageItem && hasProperty(attr("properties"), "cover-image") && isImageType(item->mediaType()))
                coverImageItem = item;
            if (!metaData->navigationDocument() && hasProperty(attr("properties"), "nav"))
                metaData->setNavigationDocument(item);
        } else if (name == "spine") {
            std::string direction = core::toLower(FVStringAdditions::stringByTrimmingWhitespace(
                attr("page-progression-direction")));
            if (!direction.empty()) metaData->pageProgressionDirection = direction;
        } else if (name == "itemref") {
            metaData->addSpineEntry(attr("idref"));
        } else if (name == "picturebook") {
            std::string mode = FVStringAdditions::stringByTrimmingWhitespace(attr("content-mode"));
            // An element without a usable content-mode still marks a picture book, so a default is
            // stored instead of leaving the field unset.
            metaData->pictureBookContentMode = mode.empty() ? "aspect-fit" : mode;
        } else if (name == "meta") {
            if (core::toLower(attr("name")) == "cover") coverId = attributes.value("content");
        } else if (name == "reference") {
            std::string type = core::toLower(attr("type"));
            // Used only while no cover is set. The reference may name something the manifest
            // lacks, so an item is made from it, with the href standing in for a missing id and
            // JPEG assumed for a missing type.
            if ((type == "coverimagestandard" || type == "other.ms-coverimage-standard") && !metaData->cover()) {
                auto id = attributes.value("id");
                auto type = attributes.value("media-type");
                auto item = std::make_shared<FVOPFItem>(metaData, id ? *id : attr("href"), attr("href"),
                                                        type ? *type : std::string("image/jpeg"));
                metaData->addItem(item);
                metaData->setCover(item);
            }
        }
    }

    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                             const std::string&) override {
        std::string name = core::toLower(elementName);
        // Values closed before any package element has opened have no object to go to and are
        // dropped.
        if (metaData && text && isTextElement(name)) {
            std::string value = FVStringAdditions::stringByTrimmingWhitespace(*text);
            // The first title and creator are the book's: later ones are EPUB 3 editions,
            // collections and contributors.
            if (name == "title") {
                if (!metaData->title) metaData->title = value;
            } else if (name == "creator") {
                if (!metaData->creator) metaData->creator = value;
            } else if (name == "identifier") {
                metaData->identifier = value;
            } else if (name == "language") {
                metaData->language = value;
            } else if (name == "date") {
                metaData->date = value;
            } else if (name == "publisher") {
                metaData->publisher = value;
            } else if (name == "description") {
                metaData->description = value;
            } else if (name == "subject") {
                metaData->addSubject(value);
            }
        }
        // Reset at every end tag, so that white space between elements is not collected.
        text.reset();
    }

    void parserFoundCharacters(xml::Parser&, std::string_view characters) override {
        // The parser may deliver one run of text in several pieces, so each is appended.
        if (text) text->append(characters);
    }
};

}  // namespace

std::unique_ptr<FVOPFParser> FVOPFParser::parserWithData(const core::Data& data, const std::string&) {
    Delegate delegate;
    xml::Parser parser(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    parser.setDelegate(&delegate);
    bool ok = parser.parse();
    // A document that merely ends early keeps what was read.
    if (!ok && parser.errorCode() != xml::Parser::ErrorDocumentEnd) return nullptr;
    if (!delegate.metaData) return nullptr;
    // A cover named by a meta element that follows the manifest.
    if (!delegate.metaData->cover() && delegate.coverId) {
        // The first match in document order wins.
        for (const auto& item : delegate.metaData->orderedItems())
            if (core::toLower(item->itemId()) == core::toLower(*delegate.coverId) && isImageType(item->mediaType())) {
                delegate.metaData->setCover(item);
                break;
            }
    }
    // The last resort, after covers set during parsing and one named by a meta element.
    if (!delegate.metaData->cover() && delegate.coverImageItem) delegate.metaData->setCover(delegate.coverImageItem);
    std::unique_ptr<FVOPFParser> result(new FVOPFParser());
    result->metaData_ = std::move(delegate.metaData);
    return result;
}
