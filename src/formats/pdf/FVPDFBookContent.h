#pragma once
// An opened PDF book: one section of numbered pages (from 1), its Info metadata, a cover
// drawn from page 1 and the outline as navigation points.
//
// The outline is read once, when the content is made (on the translating thread), so
// the points and navigationPointForPage() can be read from any thread afterwards. The
// document itself (doc(), pageForDestinationName(), getDestinationPage(), coverData()) is
// used by one thread at a time: the translation or import thread first, then the
// reading screen's main thread; the search thread opens its own object view.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FVBookContent.h"
#include "platform/pdf/Document.h"

class FVPDFBookNavigationPoint;

class FVPDFBookContent : public FVBookContent {
public:
    FVPDFBookContent(const std::string& path, const std::string& cacheDirectory, std::shared_ptr<pdf::Document> doc);

    const std::shared_ptr<pdf::Document>& doc() const { return doc_; }

    std::string className() const override { return "FVPDFBookContent"; }
    std::optional<std::string> contentType() const override { return std::string("PDF"); }
    int sectionCount() const override { return 1; }
    std::optional<std::string> title() const override;
    std::optional<std::string> creator() const override;
    // MD5 of the first identifier element's bytes; nil without an identifier.
    std::optional<std::string> identifier() const override;
    std::optional<std::set<std::string>> subjects() const override;
    std::optional<core::Data> coverData() override;
    std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> navigationPoints() override;
    std::shared_ptr<FVBookSearcher> searcher() override;

    // The last point at or before page; null when the first point lies after it. Any thread.
    std::shared_ptr<FVPDFBookNavigationPoint> navigationPointForPage(int page) const;
    // The page of a named destination (the catalog's "Dests", then the "Dests" name
    // tree); -1 when the name is in neither or leads to no page.
    int pageForDestinationName(const std::string& name) const;
    // The page of a destination (an array whose first element is a page) or of a name
    // or string naming one; -1 when there is none.
    int pageForDestination(const pdf::Object& destination) const;
    // The number of the page whose dictionary this is; -1 for anything else.
    int getDestinationPage(const pdf::Object& page) const;

    // The depth an outline or name tree is followed to.
    static constexpr int kMaximumDepth = 64;

private:
    void buildNavigation(const pdf::Object& first, int depth, const std::shared_ptr<FVPDFBookNavigationPoint>& parent,
                         std::vector<std::shared_ptr<FVPDFBookNavigationPoint>>& points,
                         std::set<pdf::Object::Identity>& visited) const;
    pdf::Object lookUpNameTree(const pdf::Object& node, const std::string& name, int depth,
                               std::set<pdf::Object::Identity>& visited) const;

    std::shared_ptr<pdf::Document> doc_;
    std::vector<std::shared_ptr<FVPDFBookNavigationPoint>> points_;
};
