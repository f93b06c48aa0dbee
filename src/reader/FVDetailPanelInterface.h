#pragma once
// The detail panels' interface files: each file's first object is the panel, awoken once the
// file has made its outlets.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/View.h"

namespace FVDetailPanelInterface {

using Objects = std::vector<std::shared_ptr<ui::View>>;

// The panel of the file, awake; null when the file makes no such panel.
template <class Panel>
std::shared_ptr<Panel> load(const char* name, void (*build)(Objects&)) {
    static std::once_flag once;
    std::call_once(once, [name, build] { ui::registerInterface<Objects>(name, build); });
    Objects objects;
    if (!ui::loadInterface(name, objects) || objects.empty()) return nullptr;
    auto panel = std::dynamic_pointer_cast<Panel>(objects.front());
    if (panel) panel->awakeFromNib();
    return panel;
}

// The spinning indicator in the middle of the panel, until the content is there.
inline std::shared_ptr<ui::ActivityIndicatorView> addSpinner(ui::View& panel, ui::ActivityIndicatorViewStyle style) {
    const ui::Rect frame = panel.bounds();
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(style);
    spinner->setFrame({frame.midX() - 10, frame.midY() - 10, 20, 20});
    spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                 ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    spinner->startAnimating();
    panel.addSubview(spinner);
    return spinner;
}

// The toolbar along the panel's bottom edge.
inline std::shared_ptr<ui::Toolbar> addToolbar(ui::View& panel) {
    const ui::Rect frame = panel.bounds();
    const double height = ui::Toolbar::kHeight;
    auto bar = std::make_shared<ui::Toolbar>(ui::Rect{0, frame.height() - height, frame.width(), height});
    bar->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    panel.addSubview(bar);
    return bar;
}

}  // namespace FVDetailPanelInterface
