#include "FVWebBrowserController.h"

#include "platform/core/Bundle.h"
#include "platform/ui/Button.h"

void FVWebBrowserController::viewDidLoad() {
    auto read = std::make_shared<ui::Button>(ui::Rect{10, 10, 80, 36});
    read->setTitle(core::L("Read"));
    read->setTag(1);
    auto* self = this;
    read->addAction([self] { self->backAction(); });
    view()->addSubview(read);
}
