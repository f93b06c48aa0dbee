/*
 * Ties the settings controller to its interface name, so that each load adds a fresh one to the
 * owner's list.
 */
#include "FVDefaultsController.h"

#include <mutex>
#include <vector>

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
    // The dismiss target is looked up when the action runs, so it may be set after the view has
    // loaded.
    addCornerButton("Done", 1, [this] { dismissAction(); });
}
