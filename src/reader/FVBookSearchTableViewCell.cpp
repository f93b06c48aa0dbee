/*
 * Draws a search-result row over the base cell's two labels: a coloured mark behind the matched
 * words and bands along the top and bottom edges. The setters create or remove the helper views
 * and ask for layout when one is added; layoutSubviews works out the frames after the base class
 * has run. The mark and the top band share the text label, the bottom band uses the detail label,
 * and a label must have a clear background while one of them lies behind it.
 */
#include "FVBookSearchTableViewCell.h"

#include <algorithm>

FVBookSearchTableViewCell::FVBookSearchTableViewCell(std::string reuseIdentifier, bool largeTable)
    : FVInfoTableViewCell(std::move(reuseIdentifier), largeTable) {}

// Both not-found values count as no match, and so does an empty range at any location.
bool FVBookSearchTableViewCell::marks() const {
    return highlightRange_.length > 0 && highlightRange_.location != core::NotFound &&
           highlightRange_.location != static_cast<std::size_t>(FVBookNotFound);
}

gfx::Color FVBookSearchTableViewCell::cellBackground() const {
    return ui::View::backgroundColor().value_or(gfx::Color::white());
}

void FVBookSearchTableViewCell::setHighlightRange(core::Range range) {
    if (markView_) markView_->removeFromSuperview();
    markView_.reset();
    highlightRange_ = range;
    if (!marks()) {
        // A top band still lies behind the text label, so the label stays clear until that band
        // goes too.
        if (!topView_) textLabel()->setBackgroundColor(cellBackground());
        return;
    }
    markView_ = std::make_shared<ui::View>();
    markView_->setBackgroundColor(kMarkColor);
    contentView().insertSubviewBelow(markView_, textLabel());
    textLabel()->setBackgroundColor(gfx::Color::clear());
    setNeedsLayout();
}

void FVBookSearchTableViewCell::setHighlightTopBorder(bool shown) {
    if (shown == highlightTopBorder()) return;
    if (shown) {
        topView_ = std::make_shared<ui::View>();
        topView_->setBackgroundColor(kBandColor);
        topView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
        contentView().insertSubviewBelow(topView_, textLabel());
        textLabel()->setBackgroundColor(gfx::Color::clear());
        setNeedsLayout();
    } else {
        topView_->removeFromSuperview();
        topView_.reset();
        if (!marks()) textLabel()->setBackgroundColor(cellBackground());
    }
}

void FVBookSearchTableViewCell::setHighlightBottomBorder(bool shown) {
    if (shown == highlightBottomBorder()) return;
    if (shown) {
        bottomView_ = std::make_shared<ui::View>();
        bottomView_->setBackgroundColor(kBandColor);
        bottomView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
        contentView().insertSubviewBelow(bottomView_, detailTextLabel());
        detailTextLabel()->setBackgroundColor(gfx::Color::clear());
        setNeedsLayout();
    } else {
        bottomView_->removeFromSuperview();
        bottomView_.reset();
        detailTextLabel()->setBackgroundColor(cellBackground());
    }
}

void FVBookSearchTableViewCell::setBackgroundColor(const gfx::Color& color) {
    FVInfoTableViewCell::setBackgroundColor(color);
    // Whatever the base call did to the labels, an opaque background here would hide the mark or
    // band behind them.
    if (markView_ || topView_) textLabel()->setBackgroundColor(gfx::Color::clear());
    if (bottomView_) detailTextLabel()->setBackgroundColor(gfx::Color::clear());
}

void FVBookSearchTableViewCell::prepareForReuse() {
    FVInfoTableViewCell::prepareForReuse();
    // The mark goes first: marks() is then false when the top band is removed, so that call can
    // give the text label its background colour back.
    setHighlightRange({static_cast<std::size_t>(FVBookNotFound), 0});
    setHighlightTopBorder(false);
    setHighlightBottomBorder(false);
}

void FVBookSearchTableViewCell::layoutSubviews() {
    FVInfoTableViewCell::layoutSubviews();
    const ui::Size content = contentView().bounds().size;
    if (markView_) {
        ui::Label& label = *textLabel();
        const std::u16string text = core::toUtf16(label.text());
        // Clamped because substr throws on a start past the end. In a text of 10 units {8, 5}
        // becomes 8 and 2, and {12, 3} becomes 10 and 0.
        const std::size_t from = std::min(highlightRange_.location, text.size());
        const std::size_t length = std::min(highlightRange_.length, text.size() - from);
        const ui::Font font = label.font();
        const double before = from == 0 ? 0.0 : ui::Label::sizeWithFont(core::fromUtf16(text.substr(0, from)), font).width;
        const ui::Size match = ui::Label::sizeWithFont(core::fromUtf16(text.substr(from, length)), font);
        const ui::Rect l = label.frame();
        // Past the label's right edge the text is cut: the mark stops there too.
        const double x = l.x() + before;
        // With a label from 10 to 110 and 80 of text before the match, x is 90 and a match 40 wide
        // is cut to 20; an x beyond 110 gives 0.
        const double width = std::max(0.0, std::min(match.width, l.maxX() - x));
        markView_->setFrame({x, l.y(), width, match.height});
    }
    if (bottomView_) bottomView_->setFrame({0, content.height - kBandHeight, content.width, kBandHeight});
    if (topView_) topView_->setFrame({0, 0, content.width, kBandHeight});
}
