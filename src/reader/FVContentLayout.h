#pragma once
// What the content selection view selects: numbered items (words) with frames, laid out by
// someone else. Main thread only.
#include "platform/core/Strings.h"
#include "platform/ui/Geometry.h"

namespace ui {
class Pasteboard;
class View;
}  // namespace ui

class FVContentLayout {
public:
    virtual ~FVContentLayout() = default;

    virtual unsigned itemCount() const = 0;
    // Item i's frame in the selection view's coordinates; the zero rectangle outside the items.
    virtual ui::Rect frameForItemAtIndex(int index) const = 0;
    // The item at the point, or the nearest one when asked; FVBookNotFound when there is none.
    virtual int indexOfItemAtPoint(ui::Point point, bool nearest) const = 0;
    // The rectangle holding every item (the area inside the margins).
    virtual ui::Rect contentFrame() const = 0;
    virtual bool leftToRight() const = 0;
    // The view that draws the items (the magnifier shows a picture of it).
    virtual ui::View* contentView() const = 0;

    // Optional: copying a range of items. A layout that copies answers canCopyItems.
    virtual bool canCopyItems() const { return false; }
    virtual void copyItemsInRange(core::Range /*range*/, ui::Pasteboard& /*pasteboard*/) {}
};
