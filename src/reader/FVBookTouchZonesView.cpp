/*
 * Builds and lays out an overlay of three rounded boxes that explain what a tap on the left,
 * centre and right of the page does. loadFromInterface registers the builder, has it create the
 * view tree, and then fills in the texts for the reading direction. Code finds the boxes and
 * labels by tag, not through stored pointers, so the numbering in the builder, awakeFromNib and
 * layoutSubviews must agree.
 */
#include "FVBookTouchZonesView.h"

#include <mutex>
#include <vector>

#include "FVPageSide.h"
#include "FVRoundedRectView.h"
#include "platform/core/Bundle.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Label.h"

namespace {

constexpr ui::Size kDesignSize{768, 1024};
constexpr double kMargin = 10.0;

void buildInterface(std::vector<std::shared_ptr<ui::View>>& objects) {
    auto view = std::make_shared<FVBookTouchZonesView>(ui::Rect{{0, 0}, kDesignSize});
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // The overlay is for show only and does not take the taps it describes.
    view->setUserInteractionEnabled(false);

    // Left and right a third of the page less the margins; the centre box is placed by
    // layoutSubviews.
    const double sideWidth = std::floor(kDesignSize.width * 0.3) - 2 * kMargin;
    const double height = kDesignSize.height - 2 * kMargin;
    // At width 768 a side box is 230 - 20 = 210 wide, so the left one covers 10 to 220 and the
    // right one 548 to 758. The centre frame given here supplies the y and height; its x and width
    // are replaced by layoutSubviews.
    const ui::Rect frames[3] = {
        {kMargin, kMargin, sideWidth, height},
        {2 * kMargin + sideWidth + kMargin, kMargin, kDesignSize.width - 2 * sideWidth - 4 * kMargin - 2 * kMargin,
         height},
        {kDesignSize.width - kMargin - sideWidth, kMargin, sideWidth, height},
    };
    const unsigned masks[3] = {
        ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleRightMargin | ui::AutoresizingFlexibleHeight,
        ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight,
        ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleHeight,
    };
    for (int i = 0; i < 3; ++i) {
        auto box = std::make_shared<FVRoundedRectView>(frames[i]);
        // Boxes get the odd tags 1, 3, 5 and their labels the even tags 2, 4, 6, from left to
        // right.
        box->setTag(2 * i + 1);
        box->setFillColor(gfx::Color::rgba(0.05, 0.07, 0.12, 0.7));
        box->setAutoresizingMask(masks[i]);
        auto label = std::make_shared<ui::Label>(ui::Rect{8, 0, frames[i].width() - 16, frames[i].height()});
        label->setTag(2 * i + 2);
        label->setNumberOfLines(0);
        label->setTextAlignment(ui::TextAlignment::Center);
        label->setTextColor(gfx::Color::white());
        label->setBold(true);
        label->setFontSize(22);
        label->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        box->addSubview(label);
        view->addSubview(box);
    }
    // Laid out in the shape the file was drawn in; the boxes follow their masks from here.
    view->layoutSubviews();
    objects.push_back(view);
}

}  // namespace

FVBookTouchZonesView::FVBookTouchZonesView(const ui::Rect& frame) : ui::View(frame) {}

// May be called repeatedly and from several places; call_once lets only the first call register
// the builder.
void FVBookTouchZonesView::registerInterface() {
    static std::once_flag once;
    std::call_once(
        once, [] { ui::registerInterface<std::vector<std::shared_ptr<ui::View>>>(InterfaceName, &buildInterface); });
}

std::shared_ptr<FVBookTouchZonesView> FVBookTouchZonesView::loadFromInterface(bool rightToLeft) {
    registerInterface();
    std::vector<std::shared_ptr<ui::View>> objects;
    if (!ui::loadInterface(InterfaceName, objects) || objects.empty()) return nullptr;
    // The builder adds the view as the last object. If that object has another type the cast
    // yields null, which is returned.
    auto view = std::dynamic_pointer_cast<FVBookTouchZonesView>(objects.back());
    if (view) view->awakeFromNib(rightToLeft);
    return view;
}

// Only the sign of the direction counts: negative goes back a page, positive forward.
std::string FVBookTouchZonesView::leftText(long long direction) {
    if (direction < 0) return core::L("Tap Left:\nLast Page");
    if (direction > 0) return core::L("Tap Left:\nNext Page");
    return "";
}

std::string FVBookTouchZonesView::rightText(long long direction) {
    if (direction > 0) return core::L("Tap Right:\nNext Page");
    if (direction < 0) return core::L("Tap Right:\nLast Page");
    return "";
}

std::string FVBookTouchZonesView::centerText() { return core::L("Tap Center:\nShow/Hide Controls"); }

void FVBookTouchZonesView::awakeFromNib(bool rightToLeft) {
    for (int tag : {1, 3, 5})
        if (auto* box = dynamic_cast<FVRoundedRectView*>(viewWithTag(tag))) box->setCornerRadius(10);
    // Reading direction affects only the side boxes. The texts stand in box order, so texts[i]
    // belongs to the label tagged 2 * i + 2.
    const std::string texts[3] = {leftText(FVTouchDirectionForSide(FVPageSide::Left, rightToLeft)), centerText(),
                                  rightText(FVTouchDirectionForSide(FVPageSide::Right, rightToLeft))};
    for (int i = 0; i < 3; ++i)
        if (auto* label = dynamic_cast<ui::Label*>(viewWithTag(2 * i + 2))) label->setText(texts[i]);
}

void FVBookTouchZonesView::layoutSubviews() {
    ui::View* left = viewWithTag(1);
    ui::View* center = viewWithTag(3);
    ui::View* right = viewWithTag(5);
    // Layout can run on a view whose boxes have not been added, such as one made with the
    // constructor alone; there is then nothing to place.
    if (!left || !center || !right) return;
    const ui::Rect l = left->frame(), r = right->frame();
    // The left box's x serves as the margin for the whole row, so the gaps follow it when the view
    // is resized.
    const double m = l.x();
    ui::Rect c = center->frame();
    c.origin.x = m + l.width() + m;
    // Four margins are the two outer edges and the two gaps. At width 768 with sides of 210 and a
    // margin of 10, the centre starts at 230 and is 768 - 420 - 40 = 308 wide, ending at 538, 10
    // short of the right box.
    c.size.width = bounds().width() - l.width() - r.width() - 4 * m;
    center->setFrame(c);
}
