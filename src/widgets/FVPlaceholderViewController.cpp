/*
 * Builds a fixed page of one centred grey line on white, laid out for 320 by 480 and stretched
 * from there. The message is kept as given and goes through core::L when the view is loaded.
 */
#include "FVPlaceholderViewController.h"

#include "platform/core/Bundle.h"
#include "platform/gfx/Color.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

void FVPlaceholderViewController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view->setBackgroundColor(gfx::Color::white());
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto label = std::make_shared<ui::Label>(ui::Rect(20, 200, 280, 60));
    label->setText(core::L(message_));
    label->setTextAlignment(ui::TextAlignment::Center);
    label->setTextColor(gfx::Color::rgba(0.45, 0.45, 0.45, 1.0));
    // The slack above and below the label (200 and 220 of 480) flexes, so the line stays near the
    // middle at other heights.
    label->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin |
                               ui::AutoresizingFlexibleBottomMargin);
    view->addSubview(label);
    setView(view);
}

// Adds to the existing view, so an overriding loadView calls the base one before this.
void FVPlaceholderViewController::addCornerButton(const std::string& title, int tag, std::function<void()> action) {
    auto button = std::make_shared<ui::Button>(ui::Rect{10, 10, 80, 36});
    button->setTitle(core::L(title));
    button->setTag(tag);
    button->addAction(std::move(action));
    view()->addSubview(button);
}
