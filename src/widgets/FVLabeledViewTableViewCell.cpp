#include "FVLabeledViewTableViewCell.h"

#include <algorithm>
#include <cmath>

#include "FVLenientSlider.h"
#include "platform/core/Strings.h"
#include "platform/ui/Control.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"

FVLabeledViewTableViewCell::FVLabeledViewTableViewCell(std::string reuseIdentifier)
    : FVActivityIndicatorTableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    ui::Label* text = ui::TableViewCell::textLabel();
    label_ = std::make_shared<ui::Label>();
    label_->setFontSize(text->fontSize());
    label_->setBold(text->isBold());
    label_->setTextColor(text->textColor());
    contentView().addSubview(label_);
    // An open slider says what it is set to, in the grey of the other rows' values.
    valueLabel_ = std::make_shared<ui::Label>();
    valueLabel_->setFontSize(text->fontSize());
    valueLabel_->setTextColor(gfx::Color::white(0.5));
    valueLabel_->setTextAlignment(ui::TextAlignment::Right);
    valueLabel_->setHidden(true);
    contentView().addSubview(valueLabel_);
    viewContainer_ = std::make_shared<ui::View>(contentView().bounds());
    viewContainer_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    contentView().addSubview(viewContainer_);
}

FVLabeledViewTableViewCell::~FVLabeledViewTableViewCell() {
    if (timer_) timer_->invalidate();
}

void FVLabeledViewTableViewCell::setView(std::shared_ptr<ui::View> view) {
    if (view == view_) return;
    if (view_) view_->removeFromSuperview();
    view_ = std::move(view);
    if (!view_) return;
    std::weak_ptr<ui::View> weakCell = weak_from_this();
    ui::View* control = view_.get();
    auto reset = [weakCell, control] {
        auto cell = std::static_pointer_cast<FVLabeledViewTableViewCell>(weakCell.lock());
        // The control may have moved on to another cell since.
        if (cell && cell->view_.get() == control) {
            cell->resetLargeControlTimerIfRunning();
            cell->updateValueLabel();
        }
    };
    if (auto* slider = dynamic_cast<FVLenientSlider*>(control))
        slider->addTarget(this, [reset](FVLenientSlider&) { reset(); }, ui::ControlEventValueChanged);
    else if (auto* c = dynamic_cast<ui::Control*>(control))
        c->addAction(reset, ui::ControlEventValueChanged);
    view_->setHidden(large_ && !controlShown_);
    viewContainer_->addSubview(view_);
    positionView();
}

void FVLabeledViewTableViewCell::setViewIsLargeControl(bool large) {
    large_ = large;
    if (!large) {
        setLargeControlTimerRunning(false);
        controlShown_ = false;
    }
    largeControlAnimationDidFinish();
}

void FVLabeledViewTableViewCell::toggleLargeControl() {
    if (!large_) return;
    // The control stays until the reader closes it: a slider that slid away by itself while
    // the reader looked at the preview was no way to set a value.
    setLargeControlTimerRunning(false);
    setLargeControlVisible(!controlShown_, true);
}

void FVLabeledViewTableViewCell::setLargeControlVisible(bool visible, bool animated) {
    controlShown_ = visible;
    if (!view_) {
        largeControlAnimationDidFinish();
        return;
    }
    positionView();
    const ui::Rect rest = view_->frame();
    const ui::Rect aside = rest.offsetBy(kSlideDistance, 0);
    if (!animated) {
        view_->setFrame(rest);
        view_->setAlpha(1.0);
        largeControlAnimationDidFinish();
        return;
    }
    if (visible) {
        view_->setHidden(false);
        view_->setFrame(aside);
        view_->setAlpha(0.0);
    } else {
        label_->setHidden(false);
    }
    std::weak_ptr<ui::View> weak = weak_from_this();
    auto control = view_;
    ui::View::animate(
        kAnimationDuration,
        [&] {
            control->setFrame(visible ? rest : aside);
            control->setAlpha(visible ? 1.0 : 0.0);
        },
        [weak, control, rest](bool) {
            control->setFrame(rest);
            control->setAlpha(1.0);
            if (auto cell = std::static_pointer_cast<FVLabeledViewTableViewCell>(weak.lock()))
                if (cell->view_ == control) cell->largeControlAnimationDidFinish();
        });
}

void FVLabeledViewTableViewCell::largeControlAnimationDidFinish() {
    const bool showControl = !large_ || controlShown_;
    setAccessoryType(large_ && !controlShown_ ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                              : ui::TableViewCellAccessoryType::None);
    // The label stays: an open slider still says what it sets.
    label_->setHidden(false);
    if (view_) view_->setHidden(!showControl);
    positionView();
}

void FVLabeledViewTableViewCell::setLargeControlTimerRunning(bool running) {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!running) return;
    std::weak_ptr<ui::View> weak = weak_from_this();
    timer_ = core::Timer::scheduled(kHideDelay, false, [weak](core::Timer&) {
        if (auto cell = std::static_pointer_cast<FVLabeledViewTableViewCell>(weak.lock())) cell->hideLargeControlTimer();
    });
}

void FVLabeledViewTableViewCell::resetLargeControlTimerIfRunning() {
    if (isLargeControlTimerRunning()) setLargeControlTimerRunning(true);
}

void FVLabeledViewTableViewCell::hideLargeControlTimer() {
    timer_.reset();
    if (controlShown_) setLargeControlVisible(false, true);
}

void FVLabeledViewTableViewCell::positionView() {
    const ui::Size c = contentView().bounds().size;
    const double height = std::max(0.0, c.height - 7);
    const double fitted = std::ceil(label_->sizeThatFits({c.width, height}).width);
    // A switch takes little room: its label may use all that is left beside it, rather than
    // shrink its type in a narrow list ("Use Night Theme" beside "Theme" and "Font").
    const bool isSwitch = dynamic_cast<ui::Switch*>(view_.get()) != nullptr;
    const double room = isSwitch ? std::max(0.4 * (c.width - 20), c.width - 30 - std::ceil(view_->sizeThatFits({}).width) - 10)
                                 : 0.4 * (c.width - 20);
    const double labelWidth = std::max(0.0, std::min(fitted, room));
    label_->setFrame({10, 3, labelWidth, height});
    updateValueLabel();
    if (!view_) return;
    double x = 10 + labelWidth + 10;
    double width = std::max(0.0, c.width - 10 - x);
    if (!valueLabel_->isHidden()) {
        width = std::max(0.0, width - kValueWidth - 10);
        valueLabel_->setFrame({c.width - 10 - kValueWidth, 3, kValueWidth, height});
    }
    const double h = view_->frame().height();
    const double y = h > 0 ? std::floor((c.height - h) / 2) : 3;
    // A switch keeps its own width at the right edge, so the switches of a list stand in one
    // column whatever their labels' lengths.
    if (dynamic_cast<ui::Switch*>(view_.get())) {
        const double own = std::min(width, std::ceil(view_->sizeThatFits({}).width));
        x = c.width - 10 - own;
        width = own;
    }
    view_->setFrame({x, y, width, h});
}

void FVLabeledViewTableViewCell::updateValueLabel() {
    auto* slider = dynamic_cast<ui::Slider*>(view_.get());
    const bool shown = slider && large_ && controlShown_;
    valueLabel_->setHidden(!shown);
    if (shown) valueLabel_->setText(core::format("%ld%%", std::lround(slider->value() * 100)));
}

void FVLabeledViewTableViewCell::setSelected(bool selected, bool animated) {
    // The screen's tap on the row toggles the control; selecting it here as well would open and
    // close it in the same click.
    FVActivityIndicatorTableViewCell::setSelected(selected, animated);
}

void FVLabeledViewTableViewCell::prepareForReuse() {
    FVActivityIndicatorTableViewCell::prepareForReuse();
    setLargeControlTimerRunning(false);
    if (large_) setLargeControlVisible(false, false);
}

void FVLabeledViewTableViewCell::layoutSubviews() {
    FVActivityIndicatorTableViewCell::layoutSubviews();
    positionView();
}
