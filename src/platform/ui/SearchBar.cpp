/*
 * Puts a text field and a Cancel button on a tinted bar and passes what they report to one
 * delegate. The bar is itself the field's delegate, so begin, end and Return arrive as text field
 * callbacks, while text changes and Cancel clicks arrive through actions set up in the
 * constructor. Each path tests for a null delegate first. Showing or hiding Cancel runs the layout
 * again, because the field gives up width for the button.
 */
#include "platform/ui/SearchBar.h"

#include <algorithm>
#include "platform/core/Bundle.h"

#include "platform/gfx/Color.h"

namespace ui {

namespace {
constexpr double kMargin = 6.0;
constexpr double kCancelWidth = 72.0;
}  // namespace

namespace {
constexpr gfx::Color kDefaultTint = gfx::Color::rgba(0.82, 0.84, 0.87);
}  // namespace

SearchBar::SearchBar(const Rect& frame) : View(frame) {
    setBackgroundColor(kDefaultTint);
    field_ = std::make_shared<TextField>();
    // The platform's search field asks for sentence capitals until told otherwise.
    field_->setAutocapitalizesSentences(true);
    field_->setDelegate(this);
    field_->addAction(
        [this] {
            if (delegate_) delegate_->searchBarTextDidChange(*this, field_->text());
        },
        ControlEventValueChanged);
    addSubview(field_);
    cancel_ = std::make_shared<Button>();
    cancel_->setTitle(core::L("Cancel"));
    cancel_->setHidden(true);
    cancel_->addAction([this] {
        if (delegate_) delegate_->searchBarCancelButtonClicked(*this);
    });
    addSubview(cancel_);
    layoutSubviews();
}

void SearchBar::setShowsCancelButton(bool shows) {
    if (shows == showsCancel_) return;
    showsCancel_ = shows;
    cancel_->setHidden(!shows);
    layoutSubviews();
}

void SearchBar::layoutSubviews() {
    const Rect b = bounds();
    // A bar 44 high gives a field of 44 - 12 = 32 at y 6; one under 12 high gives 0, not a
    // negative height.
    const double fieldHeight = std::max(0.0, std::min(32.0, b.height() - 2 * kMargin));
    const double y = (b.height() - fieldHeight) / 2;
    double width = b.width() - 2 * kMargin;
    if (showsCancel_) {
        // On a bar 320 wide the field has 308, or 230 with Cancel shown: 72 for the button and 6
        // between them.
        width -= kCancelWidth + kMargin;
        cancel_->setFrame({b.width() - kMargin - kCancelWidth, y, kCancelWidth, fieldHeight});
    }
    field_->setFrame({kMargin, y, std::max(0.0, width), fieldHeight});
}

void SearchBar::setTintColor(std::optional<gfx::Color> tint) {
    tint_ = tint;
    setBackgroundColor(tint ? *tint : kDefaultTint);
}

void SearchBar::textFieldDidBeginEditing(TextField&) {
    if (delegate_) delegate_->searchBarTextDidBeginEditing(*this);
}

void SearchBar::textFieldDidEndEditing(TextField&) {
    if (delegate_) delegate_->searchBarTextDidEndEditing(*this);
}

bool SearchBar::textFieldShouldReturn(TextField&) {
    if (delegate_) delegate_->searchBarSearchButtonClicked(*this);
    return true;
}

}  // namespace ui
