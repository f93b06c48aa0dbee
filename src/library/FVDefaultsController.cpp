#include "FVDefaultsController.h"

#include <mutex>
#include <vector>

#include "platform/core/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Interface.h"

void FVDefaultsController::registerInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::registerInterface<std::vector<std::shared_ptr<ui::ViewController>>>(
            InterfaceName, [](std::vector<std::shared_ptr<ui::ViewController>>& objects) {
                objects.push_back(std::make_shared<FVDefaultsController>());
            });
    });
}

void FVDefaultsController::viewDidLoad() {
    auto done = std::make_shared<ui::Button>(ui::Rect{10, 10, 80, 36});
    done->setTitle(core::L("Done"));
    done->setTag(1);
    auto* self = this;
    done->addAction([self] { self->dismissAction(); });
    view()->addSubview(done);
}
