#pragma once
// What the tab screens with a toolbar of their own along the top share (the Library and Get
// Books tabs): their view, bar items that answer the screen only while it lives, and the
// toolbar's last item, replaced without animation and only when it changes.
#include <functional>
#include <memory>

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace FVToolbarScreen {

struct Parts {
    std::shared_ptr<ui::View> root;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<ui::Toolbar> toolbar;
};

// A white view of the screen's size: a plain table below a toolbar of the standard height,
// the toolbar on top.
Parts makeView();

// Calls the method while the screen lives.
template <class Screen>
std::function<void()> action(Screen& screen, void (Screen::*method)()) {
    std::weak_ptr<ui::ViewController> weak = screen.weak_from_this();
    return [weak, method] {
        if (auto self = std::dynamic_pointer_cast<Screen>(weak.lock())) ((*self).*method)();
    };
}

void setLastItem(ui::Toolbar& toolbar, const std::shared_ptr<ui::BarButtonItem>& item);

}  // namespace FVToolbarScreen
