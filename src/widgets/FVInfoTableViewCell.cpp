/*
 * Replaces the stock cell's labels with three of its own and places them by hand. Setters that
 * change the space needed, for the count and the image, only mark the layout as stale;
 * layoutSubviews then measures the texts and divides the width. The image view is made on first
 * use and kept afterwards, empty when the row has no image.
 */
#include "FVInfoTableViewCell.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "FVDeviceAdditions.h"

namespace {

std::shared_ptr<ui::Label> makeLabel(double size, bool bold, const gfx::Color& color) {
    auto label = std::make_shared<ui::Label>();
    label->setFontSize(size);
    label->setBold(bold);
    label->setTextColor(color);
    label->setBackgroundColor(gfx::Color::white());
    return label;
}

// A label's width and height for its text in its font; nothing for an empty text.
ui::Size measure(const ui::Label& label) {
    if (label.text().empty()) return {};
    // The huge bounds leave the text unconstrained, giving its natural size. Rounding up keeps a
    // fractional width from cutting off the last letter.
    const ui::Size s = label.sizeThatFits({1e6, 1e6});
    return {std::ceil(s.width), std::ceil(s.height)};
}

}  // namespace

FVInfoTableViewCell::FVInfoTableViewCell(std::string reuseIdentifier, bool largeTable)
    : FVActivityIndicatorTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    // Both conditions are needed: a large table on another device keeps the normal sizes.
    const bool large = largeTable && FVDeviceAdditions::isiPad();
    txtLabel_ = makeLabel(large ? 24 : 16, true, gfx::Color::black());
    detailTxtLabel_ = makeLabel(large ? 21 : 14, false, gfx::Color::white(0.5));
    countLabel_ = makeLabel(large ? 21 : 14, false, gfx::Color::black());
    contentView().addSubview(txtLabel_);
    contentView().addSubview(detailTxtLabel_);
    contentView().addSubview(countLabel_);
}

void FVInfoTableViewCell::setCount(int count) {
    count_ = count;
    if (count == 0 && hideZeroCount_) {
        countLabel_->setText("");
    } else {
        char text[32];
        // The leading spaces are the gap between title and count, whose frames touch.
        std::snprintf(text, sizeof text, "  (%d)", count);
        countLabel_->setText(text);
    }
    setNeedsLayout();
}

void FVInfoTableViewCell::setHideZeroCount(bool hide) {
    hideZeroCount_ = hide;
    // Setting the same count again rewrites the label under the new rule.
    setCount(count_);
}

const gfx::Image& FVInfoTableViewCell::image() const {
    // A reference must be returned even without an image view, so one shared empty image stands
    // in.
    static const gfx::Image none;
    return imgView_ ? imgView_->image() : none;
}

void FVInfoTableViewCell::setImage(const gfx::Image& image, bool animated) {
    if (!imgView_) {
        // Rows without images don't pay for an image view.
        if (!image) return;
        imgView_ = std::make_shared<FVScalingImageView>();
        imgView_->setBackgroundColor(backgroundColor());
        contentView().addSubview(imgView_);
    }
    imgView_->setImage(image, animated);
    setNeedsLayout();
}

void FVInfoTableViewCell::setBackgroundColor(const gfx::Color& color) {
    // Qualified because the plain name would call this method again without end.
    ui::View::setBackgroundColor(color);
    if (imgView_) imgView_->setBackgroundColor(color);
    txtLabel_->setBackgroundColor(color);
    detailTxtLabel_->setBackgroundColor(color);
    countLabel_->setBackgroundColor(color);
}

void FVInfoTableViewCell::prepareForReuse() {
    FVActivityIndicatorTableViewCell::prepareForReuse();
    // Clears the picture but keeps the view for the next row.
    if (imgView_) setImage({});
}

void FVInfoTableViewCell::layoutSubviews() {
    FVActivityIndicatorTableViewCell::layoutSubviews();
    const ui::Size c = contentView().bounds().size;

    double left = kMargin;
    if (imgView_ && imgView_->image()) {
        // A 44-point row gives a 40-point image at (2, 2), and the text starts at 52.
        const double side = std::max(0.0, c.height - 4);
        imgView_->setFrame({2, 2, side, side});
        left = 2 + side + kMargin;
    } else if (imgView_) {
        imgView_->setFrame({});
    }
    // A centred title without an accessory keeps the same margin on both sides.
    const bool symmetric = txtLabel_->textAlignment() == ui::TextAlignment::Center && !shownAccessory();
    // In a 320-point row with that image, a symmetric title ends at 268, leaving 52 points on both
    // sides; otherwise the text runs to 310.
    const double right = symmetric ? c.width - left : c.width - kMargin;
    const double room = std::max(0.0, right - left);

    const ui::Size title = measure(*txtLabel_);
    const ui::Size detail = measure(*detailTxtLabel_);
    const ui::Size count = measure(*countLabel_);
    // The count claims its width first, so a long title is shortened rather than the count. With
    // 300 points of room, a 40-point count and a 280-point title, the title gets 260. A symmetric
    // title takes all that is left, so its alignment has space to centre in.
    const double countWidth = std::min(count.width, room);
    const double titleWidth = symmetric ? room - countWidth : std::min(title.width, room - countWidth);
    const double lineHeight = std::max(title.height, count.height);
    const double block = lineHeight + detail.height;
    // With a 20-point line and 17-point detail in a 44-point row, the block is 37 high and starts
    // at 3. A block taller than the row gives a negative top and overflows at both ends.
    const double top = std::floor((c.height - block) / 2);

    auto place = [](ui::Label& label, const ui::Rect& r, bool show) {
        // Empty labels get an empty frame, so nothing of an earlier layout stays visible.
        label.setFrame(show && r.width() > 0 && r.height() > 0 ? ui::Rect{std::floor(r.x()), std::floor(r.y()),
                                                                          std::floor(r.width()), std::ceil(r.height())}
                                                               : ui::Rect{});
    };
    // Title and count are each centred in the taller one's line height.
    place(*txtLabel_, {left, top + (lineHeight - title.height) / 2, titleWidth, title.height}, title.width > 0);
    place(*countLabel_, {left + titleWidth, top + (lineHeight - count.height) / 2, countWidth, count.height},
          count.width > 0);
    place(*detailTxtLabel_, {left, top + lineHeight, room, detail.height}, detail.width > 0);
}
