/*
 * Shows a fixed page of text with a Done button and a button that opens the community's site in
 * the browser. loadView registers the builder and then requests the interface by name, and the
 * builder fills the outlets and the view.
 */
#include "DCInfoViewController.h"

#include <mutex>

#include "GSModelController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Color.h"
#include "platform/ui/Application.h"
#include "platform/ui/Interface.h"

// The button actions hold a plain pointer to the controller, so they must not run once it is gone.
// The controller owns the buttons, so a shared pointer captured there would form a cycle.
void DCInfoViewController::buildInterface(DCInfoViewController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view->setBackgroundColor(gfx::Color::white());
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto* self = &owner;
    const auto centred = ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin;

    auto cancel = std::make_shared<ui::Button>(ui::Rect(10, 10, 80, 36));
    cancel->setTitle(core::L("Done"));
    cancel->addAction([self] { self->cancelAction(); });
    view->addSubview(cancel);

    auto text = std::make_shared<ui::Label>(ui::Rect(20, 70, 280, 120));
    text->setNumberOfLines(0);
    text->setFontSize(15);
    text->setText(core::fillPlaceholders(
        core::L("The feedback community for %@: ideas, questions, problems and praise from readers."), {"Folivo"}));
    text->setAutoresizingMask(centred);
    view->addSubview(text);

    auto safari = std::make_shared<ui::Button>(ui::Rect(60, 210, 200, 44));
    safari->setTitle(core::L("Visit the Web Site"));
    safari->addAction([self] { self->safariAction(); });
    safari->setAutoresizingMask(centred);
    view->addSubview(safari);

    owner.cancelButton_ = cancel;
    owner.textView_ = text;
    owner.safariButton_ = safari;
    owner.setView(view);
}

void DCInfoViewController::loadView() {
    // The flag is shared by every instance, so the builder is registered once per process, before
    // the first lookup by name.
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<DCInfoViewController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

// The community's public site is the root of its web host.
void DCInfoViewController::safariAction() { ui::Application::openURL(GSModelController::webAddress() + "/"); }

void DCInfoViewController::cancelAction() {
    // Does nothing unless the screen was presented modally.
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}
