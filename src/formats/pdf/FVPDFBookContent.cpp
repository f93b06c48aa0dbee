/*
 * Presents an opened PDF as a book: metadata from its info entries, a cover drawn from its first
 * page and a contents list from its outline. The outline is read once, in the constructor, into a
 * flat list whose entries know their depth, parent and page; later lookups only read that list.
 * Destinations are resolved to page numbers through arrays, names or the name tree, and a result
 * of zero or less means no page.
 */
#include "FVPDFBookContent.h"

#include <cmath>

#include "FVPDFBookNavigationPoint.h"
#include "FVPDFBookSearcher.h"
#include "FVStringAdditions.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/pdf/Page.h"

namespace {

// Pixels a point of the cover, so it stays sharp where it is shown large.
constexpr double kCoverScale = 2.0;
// A 2:3 cover, 125 points high and about 83.3 wide; at scale 2 the bitmap is rounded up to 167 by
// 250 pixels.
constexpr double kCoverWidth = 125.0 * 2.0 / 3.0;
constexpr double kCoverHeight = 125.0;

bool isSeparator(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

FVPDFBookContent::FVPDFBookContent(const std::string& path, const std::string& cacheDirectory,
                                   std::shared_ptr<pdf::Document> doc)
    : FVBookContent(path, cacheDirectory), doc_(std::move(doc)) {
    if (!doc_) return;
    pdf::Object outlines = doc_->catalog().get("Outlines");
    if (!outlines.isDictionary()) return;
    // One set for the whole walk, so an item linked from two branches is noticed as well as a
    // loop.
    std::set<pdf::Object::Identity> visited;
    buildNavigation(outlines.get("First"), 0, nullptr, points_, visited);
}

std::optional<std::string> FVPDFBookContent::title() const { return doc_ ? doc_->infoString("Title") : std::nullopt; }

std::optional<std::string> FVPDFBookContent::creator() const {
    return doc_ ? doc_->infoString("Author") : std::nullopt;
}

std::optional<std::string> FVPDFBookContent::identifier() const {
    if (!doc_) return std::nullopt;
    auto id = doc_->identifierBytes();
    if (!id) return std::nullopt;
    return FVStringAdditions::md5(*id);
}

std::optional<std::set<std::string>> FVPDFBookContent::subjects() const {
    if (!doc_) return std::nullopt;
    std::set<std::string> subjects;
    if (auto subject = doc_->infoString("Subject")) subjects.insert(*subject);
    if (auto keywords = doc_->infoString("Keywords")) {
        // Every separator splits, so two in a row leave an empty part between them.
        std::string part;
        for (char c : *keywords) {
            if (c == ',' || isSeparator(static_cast<unsigned char>(c))) {
                // With "war, peace" the comma ends "war" and the space ends an empty part, which
                // gives "war", "" and "peace".
                subjects.insert(part);
                part.clear();
            } else {
                part += c;
            }
        }
        // The last part has no separator behind it and is added here.
        subjects.insert(part);
    }
    if (subjects.empty()) return std::nullopt;
    return subjects;
}

std::optional<core::Data> FVPDFBookContent::coverData() {
    if (!doc_) return std::nullopt;
    auto page = doc_->page(1);
    if (!page) return std::nullopt;
    gfx::BitmapContext context(static_cast<int>(std::ceil(kCoverWidth * kCoverScale)),
                               static_cast<int>(std::ceil(kCoverHeight * kCoverScale)));
    context.scale(kCoverScale, kCoverScale);
    const ui::Rect rect(0, 0, kCoverWidth, kCoverHeight);
    // White goes first, since a page paints only its own marks and would leave the rest of the
    // bitmap unpainted; the frame is stroked last so that the page does not cover it.
    context.fillRect(rect, gfx::Color::white());
    page->draw(context.cairo(), page->cropBox(), rect);
    context.strokeRect(rect, gfx::Color::white(0.5), 2.0);
    auto png = context.takeImage().pngData();
    return core::Data(png.begin(), png.end());
}

std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> FVPDFBookContent::navigationPoints() {
    // A vector of derived pointers does not convert to one of base pointers, hence the copy; the
    // points themselves are shared. No outline gives an empty list, not nullopt.
    return std::vector<std::shared_ptr<FVBookNavigationPoint>>(points_.begin(), points_.end());
}

std::shared_ptr<FVBookSearcher> FVPDFBookContent::searcher() {
    // shared_from_this needs this object to be owned by a shared_ptr already.
    return std::make_shared<FVPDFBookSearcher>(std::static_pointer_cast<FVPDFBookContent>(shared_from_this()));
}

std::shared_ptr<FVPDFBookNavigationPoint> FVPDFBookContent::navigationPointForPage(int page) const {
    std::shared_ptr<FVPDFBookNavigationPoint> last;
    // With points on pages 1, 5 and 9, page 7 gives the one on 5, and a page before the first
    // point gives null. The scan stops at the first point past the page, so it counts on the
    // points being in page order.
    for (const auto& point : points_) {
        if (point->dest() > page) break;
        last = point;
    }
    return last;
}

// Adds an item, then its children, then its next sibling, so a parent stands before its
// descendants in points.
void FVPDFBookContent::buildNavigation(const pdf::Object& first, int depth,
                                       const std::shared_ptr<FVPDFBookNavigationPoint>& parent,
                                       std::vector<std::shared_ptr<FVPDFBookNavigationPoint>>& points,
                                       std::set<pdf::Object::Identity>& visited) const {
    if (depth > kMaximumDepth) return;
    // An outline's "Next" and "First" links may loop: each item is taken once.
    for (pdf::Object item = first; item.isDictionary(); item = item.get("Next")) {
        // A repeated item ends this chain of siblings. Only indirect objects are recorded.
        if (item.isIndirect() && !visited.insert(item.identity()).second) break;
        auto title = item.get("Title").textString();
        // Skipping an item drops its children too, as the recursion stands at the end of the loop
        // body; its later siblings are still read.
        if (!title) continue;
        int page = -1;
        pdf::Object dest = item.get("Dest");
        if (!dest.isNull()) {
            page = pageForDestination(dest);
        } else {
            // An item without a Dest may carry its target in the D entry of its action.
            pdf::Object target = item.get("A").get("D");
            if (target.isNull()) continue;
            page = pageForDestination(target);
        }
        if (page <= 0) continue;
        // The size before the push is the index the new point will have in the list: the first
        // gets 0.
        auto point = std::make_shared<FVPDFBookNavigationPoint>(*title, depth, static_cast<int>(points.size()), page);
        if (parent) point->setParent(parent);
        points.push_back(point);
        buildNavigation(item.get("First"), depth + 1, point, points, visited);
    }
}

int FVPDFBookContent::pageForDestination(const pdf::Object& destination) const {
    // The first element of a destination array is its page; the others, which say how to show it,
    // are not used.
    if (destination.isArray()) return getDestinationPage(destination.at(0));
    if (auto name = destination.name()) return pageForDestinationName(*name);
    if (auto name = destination.string()) return pageForDestinationName(*name);
    return -1;
}

int FVPDFBookContent::pageForDestinationName(const std::string& name) const {
    if (!doc_) return -1;
    pdf::Object catalog = doc_->catalog();
    // Named destinations may stand in the catalog's Dests dictionary or in the name tree under
    // Names; the dictionary is tried first.
    pdf::Object entry = catalog.get("Dests").get(name);
    if (entry.isNull()) {
        std::set<pdf::Object::Identity> visited;
        entry = lookUpNameTree(catalog.get("Names").get("Dests"), name, 0, visited);
    }
    // Either form: a dictionary holding the destination as "D", or the destination itself.
    if (entry.isDictionary()) entry = entry.get("D");
    // A name that leads to another name is not followed, so this lookup cannot go round in
    // circles.
    if (!entry.isArray()) return -1;
    return getDestinationPage(entry.at(0));
}

pdf::Object FVPDFBookContent::lookUpNameTree(const pdf::Object& node, const std::string& name, int depth,
                                             std::set<pdf::Object::Identity>& visited) const {
    if (depth > kMaximumDepth || !node.isDictionary()) return {};
    // A node met a second time counts as holding nothing, which ends the search in a tree whose
    // kids point back up.
    if (node.isIndirect() && !visited.insert(node.identity()).second) return {};
    pdf::Object names = node.get("Names");
    // Keys and values alternate, so the key at 0 has its value at 1; the i + 1 test leaves out a
    // last key without a value.
    for (std::size_t i = 0; i + 1 < names.count(); i += 2)
        if (names.at(i).string() == name) return names.at(i + 1);
    pdf::Object kids = node.get("Kids");
    // The kids are searched in order until one yields a value, whatever key ranges they declare.
    for (std::size_t i = 0; i < kids.count(); ++i) {
        pdf::Object found = lookUpNameTree(kids.at(i), name, depth + 1, visited);
        if (!found.isNull()) return found;
    }
    return {};
}

int FVPDFBookContent::getDestinationPage(const pdf::Object& page) const {
    return doc_ ? doc_->pageNumberOfObject(page) : -1;
}
