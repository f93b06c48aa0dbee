#include "DCSatisfactionRemoteViewController.h"

#include "platform/core/Bundle.h"
#include "platform/ui/Button.h"

void DCSatisfactionRemoteViewController::viewDidLoad() {
    auto done = std::make_shared<ui::Button>(ui::Rect{10, 10, 80, 36});
    done->setTitle(core::L("Done"));
    done->setTag(1);
    auto* self = this;
    done->addAction([self] { self->doneAction(); });
    view()->addSubview(done);
}

void DCSatisfactionRemoteViewController::doneAction() {
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
}
