#pragma once
// A screen shown in a floating card over the key window, pointing at an anchor (a bar
// button's widget or a rectangle in a view). A click outside dismisses it (and tells the
// delegate) unless its content is modal in the popover; dismissing from code tells nobody.
// A shown popover keeps itself alive until it is dismissed. Main thread only.
#include <memory>

#include "platform/core/DelegateRef.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/ViewController.h"

namespace ui {

class PopoverController;

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

// The platform's numbering; the desktop card has no arrow, so this only records the wish.
enum PopoverArrowDirection : unsigned { PopoverArrowDirectionUp = 1, PopoverArrowDirectionDown = 2,
    PopoverArrowDirectionLeft = 4, PopoverArrowDirectionRight = 8, PopoverArrowDirectionAny = 15 };

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static std::shared_ptr<PopoverController> make(std::shared_ptr<ViewController> content);
    // Whether the platform offers popovers, so screens may choose them over full screens: always
    // on the desktop. A test turns them off to reach the path of a platform without them.
    static bool areOffered();
    static void setOfferedForTesting(bool offered);
    ~PopoverController();

    const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
    Size popoverContentSize() const { return contentSize_; }
    void setPopoverContentSize(const Size& size);
    // Not retained; a weak delegate that has gone is not called.
    using Delegate = core::DelegateRef<PopoverControllerDelegate>;
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
    PopoverControllerDelegate* delegate() const { return delegate_.get(); }

    void presentPopoverFromBarButtonItem(const BarButtonItem& item, unsigned arrows, bool animated);
    // rect in the view's coordinates.
    void presentPopoverFromRect(const Rect& rect, View& view, unsigned arrows, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return visible_; }

    // Where it points and where its card stands, in the window's coordinates (for tests).
    Rect anchorRect() const { return anchor_; }
    Rect cardFrame() const;
    // The popovers shown now, oldest first.
    static std::vector<std::shared_ptr<PopoverController>> visiblePopovers();
    // A click outside the card (the backdrop calls it; tests too).
    void backdropClicked();

    // A rectangle of a view in its window's coordinates (frames only; transforms ignored).
    static Rect rectInWindow(const View& view, const Rect& rect);

private:
    explicit PopoverController(std::shared_ptr<ViewController> content);
    void present(const Rect& anchor, bool animated);
    void placeCard();

    std::shared_ptr<ViewController> content_;
    Size contentSize_{320, 480};
    bool sizeSet_ = false;
    Delegate delegate_;
    std::shared_ptr<View> backdrop_;
    std::shared_ptr<View> card_;
    Rect anchor_;
    bool visible_ = false;
};

}  // namespace ui
