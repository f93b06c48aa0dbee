/*
 * Builds and lays out a translucent panel that shows up to three centred lines of text over the
 * page: chapter, page and book position. Loading registers the builder, has it make the view with
 * its tagged labels, then wires those labels up by tag. Setters store each text and ask for a new
 * layout only when a line appears or disappears. Layout then shares the height among the lines in
 * use and gives the large font to the topmost one.
 */
#include "FVBookPositionHUDView.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "platform/ui/Interface.h"

namespace {

constexpr double kLargeFontSize = 24.0;
constexpr double kFontSize = 17.0;

void buildInterface(std::vector<std::shared_ptr<ui::View>>& objects) {
    auto view = std::make_shared<FVBookPositionHUDView>(ui::Rect{0, 0, 320, 112});
    view->setFillColor(gfx::Color::rgba(0.0, 0.0, 0.0, 0.72));
    view->setCornerRadius(10);
    view->setUserInteractionEnabled(false);
    view->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                              ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    const double sizes[3] = {kLargeFontSize, kFontSize, kFontSize};
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<ui::Label>(ui::Rect{5, 5 + 34.0 * i, 310, 34});
        // Tags 1, 2 and 3 are how awakeFromNib finds the labels, so the order of the sizes above
        // must match chapter, page, position.
        label->setTag(i + 1);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTextColor(gfx::Color::white());
        label->setBold(true);
        label->setFontSize(sizes[i]);
        view->addSubview(label);
    }
    objects.push_back(view);
}

}  // namespace

FVBookPositionHUDView::FVBookPositionHUDView(const ui::Rect& frame) : FVRoundedRectView(frame) {}

void FVBookPositionHUDView::registerInterface() {
    static std::once_flag once;
    // Every load comes through here, but the builder is registered only once per process.
    std::call_once(
        once, [] { ui::registerInterface<std::vector<std::shared_ptr<ui::View>>>(InterfaceName, &buildInterface); });
}

std::shared_ptr<FVBookPositionHUDView> FVBookPositionHUDView::loadFromInterface() {
    registerInterface();
    std::vector<std::shared_ptr<ui::View>> objects;
    if (!ui::loadInterface(InterfaceName, objects) || objects.empty()) return nullptr;
    auto view = std::dynamic_pointer_cast<FVBookPositionHUDView>(objects.back());
    if (view) view->awakeFromNib();
    return view;
}

// Must run before the first layout: it takes the ordinary size from the page label, which
// layoutSubviews may later set to the large one.
void FVBookPositionHUDView::awakeFromNib() {
    setCornerRadius(10);
    chapterLabel_ = dynamic_cast<ui::Label*>(viewWithTag(1));
    pageLabel_ = dynamic_cast<ui::Label*>(viewWithTag(2));
    bookPositionLabel_ = dynamic_cast<ui::Label*>(viewWithTag(3));
    if (chapterLabel_) largeFontSize_ = chapterLabel_->fontSize();
    if (pageLabel_) fontSize_ = pageLabel_->fontSize();
    setNeedsLayout();
}

void FVBookPositionHUDView::setText(std::string& field, ui::Label* label, const std::string& text) {
    // Row heights depend only on which texts are empty, so replacing "Page 3/9" with "Page 4/9"
    // needs no layout.
    const bool emptinessChanged = field.empty() != text.empty();
    field = text;
    if (label) label->setText(text);
    if (emptinessChanged) setNeedsLayout();
}

void FVBookPositionHUDView::setChapterText(const std::string& text) { setText(chapterText_, chapterLabel_, text); }
void FVBookPositionHUDView::setPageText(const std::string& text) { setText(pageText_, pageLabel_, text); }
void FVBookPositionHUDView::setBookPositionText(const std::string& text) {
    setText(bookPositionText_, bookPositionLabel_, text);
}

void FVBookPositionHUDView::animateLayout() {
    // Calls the layout directly so that its frame and alpha changes happen inside the animation
    // block.
    ui::View::animate(0.2, [this] { layoutSubviews(); });
}

void FVBookPositionHUDView::layoutSubviews() {
    const bool chapter = !chapterText_.empty();
    const bool page = !pageText_.empty();
    // The book position always has a row, even when empty; the extra row is split into half-row
    // margins above and below. At height 112 with all three lines, n is 4, rows are 28 high and
    // start at 14, 42 and 70.
    const int n = 2 + (chapter ? 1 : 0) + (page ? 1 : 0);
    const ui::Rect b = bounds();
    double row = b.height() / n;
    double y = row / 2;
    // A lone book position fills the whole height, without margins.
    if (n == 2) {
        row = b.height();
        y = 0;
    }
    auto place = [&](ui::Label* label) {
        label->setFrame({5, std::floor(y), b.width() - 10, std::floor(row)});
        label->setAlpha(1);
        // Advances by the unrounded height, so the flooring above does not add up from row to row.
        y += row;
    };
    if (chapterLabel_) {
        if (chapter)
            place(chapterLabel_);
        else
            chapterLabel_->setAlpha(0);
    }
    if (pageLabel_) {
        if (page) {
            pageLabel_->setBold(true);
            pageLabel_->setFontSize(chapter ? fontSize_ : largeFontSize_);
            place(pageLabel_);
        } else {
            pageLabel_->setAlpha(0);
        }
    }
    if (bookPositionLabel_) {
        bookPositionLabel_->setBold(true);
        bookPositionLabel_->setFontSize(chapter || page ? fontSize_ : largeFontSize_);
        place(bookPositionLabel_);
    }
}
