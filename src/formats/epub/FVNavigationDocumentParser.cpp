#include "FVNavigationDocumentParser.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "FVEPUBPath.h"
#include "FVOPFMetaData.h"
#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"

namespace {

constexpr const char* kOPSNamespace = "http://www.idpf.org/2007/ops";

// Whether the element's epub:type (a space-separated list) holds the word, whatever prefix
// the document binds to the namespace.
bool hasEPUBType(const xml::Attributes& attributes, std::string_view word) {
    for (const auto& a : attributes.all()) {
        if (a.localName != "type" || a.namespaceURI != kOPSNamespace) continue;
        std::size_t at = 0;
        while (at < a.value.size()) {
            const std::size_t begin = a.value.find_first_not_of(" \t\r\n\f", at);
            if (begin == std::string::npos) break;
            const std::size_t end = std::min(a.value.find_first_of(" \t\r\n\f", begin), a.value.size());
            if (std::string_view(a.value).substr(begin, end - begin) == word) return true;
            at = end;
        }
    }
    return false;
}

// A label as a page shows it: runs of white space are one blank, none at the ends.
std::string collapsedWhitespace(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

class Delegate : public xml::ParserDelegate {
public:
    Delegate(std::shared_ptr<FVOPFMetaData> metaData, std::string folder)
        : metaData_(std::move(metaData)), folder_(std::move(folder)) {}

    void parserDidStartElement(xml::Parser&, const std::string& elementName, const std::string&, const std::string&,
                               const xml::Attributes& attributes) override {
        ++depth_;
        const std::string name = core::toLower(elementName);
        if (!navDepth_) {
            // The first "toc" nav is the table of contents; landmarks and page lists are not.
            if (name == "nav" && !done_ && hasEPUBType(attributes, "toc")) navDepth_ = depth_;
            return;
        }
        if (name == "ol") {
            ++lists_;
        } else if (name == "li") {
            items_.push_back(Item{std::max(lists_ - 1, 0)});
        } else if ((name == "a" || name == "span") && !labelDepth_ && !items_.empty() && !items_.back().labelled) {
            // An item's label is its first link or heading; a link without an address, like a
            // heading, leads to the first entry under it.
            Item& item = items_.back();
            item.labelled = true;
            item.order = ++order_;
            if (name == "a") item.href = attributes.value("href");
            if (item.href && item.href->empty()) item.href.reset();
            item.title = attributes.value("title").value_or(std::string());
            labelDepth_ = depth_;
            label_.clear();
        }
    }

    void parserDidEndElement(xml::Parser&, const std::string& elementName, const std::string&,
                             const std::string&) override {
        const int depth = depth_--;
        if (!navDepth_) return;
        const std::string name = core::toLower(elementName);
        if (depth == navDepth_) {
            navDepth_ = 0;
            done_ = true;
        } else if (depth == labelDepth_) {
            labelDepth_ = 0;
            Item& item = items_.back();
            item.label = collapsedWhitespace(label_);
            // A label of pictures alone is named by its title.
            if (item.label.empty()) item.label = collapsedWhitespace(item.title);
            if (item.href) addPoints(*item.href);
        } else if (name == "li" && !items_.empty()) {
            items_.pop_back();  // a heading with no entry under it leads nowhere and is left out
        } else if (name == "ol" && lists_ > 0) {
            --lists_;
        }
    }

    void parserFoundCharacters(xml::Parser&, std::string_view characters) override {
        if (labelDepth_) label_.append(characters);
    }

private:
    struct Item {
        int level = 0;
        bool labelled = false;
        bool added = false;
        int order = 0;
        std::optional<std::string> href;
        std::string label;
        std::string title;
    };

    // The item just labelled, and every heading above it still waiting for an address.
    void addPoints(const std::string& href) {
        const std::string resolved = FVEPUBPath::resolveLink(folder_, href);
        for (Item& item : items_) {
            if (!item.labelled || item.added || item.label.empty()) continue;
            item.added = true;
            metaData_->addNavigationPoint(std::make_shared<FVEPUBBookNavigationPoint>(
                metaData_, href, item.label, item.level, item.order, resolved));
        }
    }

    std::shared_ptr<FVOPFMetaData> metaData_;
    std::string folder_;
    std::vector<Item> items_;
    std::string label_;
    int depth_ = 0;
    int navDepth_ = 0;
    int labelDepth_ = 0;
    int lists_ = 0;
    int order_ = 0;
    bool done_ = false;
};

}  // namespace

bool FVNavigationDocumentParser::populateMetaData(const std::shared_ptr<FVOPFMetaData>& metaData,
                                                  const core::Data& navData, const std::string& navPath) {
    if (!metaData) return false;
    Delegate delegate(metaData, FVEPUBPath::folderOf(navPath));
    xml::Parser parser(std::string_view(reinterpret_cast<const char*>(navData.data()), navData.size()));
    parser.setDelegate(&delegate);
    return parser.parse();
}
