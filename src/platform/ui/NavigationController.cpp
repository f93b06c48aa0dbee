/*
 * Keeps a stack of view controllers and shows the last one in a content view between a navigation
 * bar and a toolbar. Push and pop change stack_ first and then give the old and the new screen to
 * transition, which refreshes the bars through showTop, sends the appearance calls, slides the
 * views and releases what was popped. Before the view is loaded they only adopt or release
 * children and change the stack; loadView then brings in the top screen. Popped screens wait in
 * leaving_ until their transition ends.
 */
#include "platform/ui/NavigationController.h"

#include <algorithm>

#include "platform/core/Bundle.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"

namespace ui {

namespace {
constexpr double kSlideDuration = 0.35;
constexpr double kBarDuration = 0.25;
}  // namespace

NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    // No view is loaded during construction, so this push only adopts and stacks the root. It
    // returns before transition, whose weak_from_this() would still be empty here.
    if (root) pushViewController(std::move(root), false);
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root, std::shared_ptr<NavigationBar> bar)
    : bar_(std::move(bar)) {
    if (root) pushViewController(std::move(root), false);
}

NavigationController::~NavigationController() {
    for (auto& vc : stack_) releaseChild(vc.get());
    // Screens still sliding out are no longer in stack_, and the end of their slide releases
    // nothing once this controller is gone, so they are released here.
    for (auto& vc : leaving_) releaseChild(vc.get());
}

void NavigationController::loadView() {
    const Rect area = Screen::mainBounds();
    auto view = std::make_shared<View>(area);
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::white());
    view->setClipsToBounds(true);  // screens sliding in or out stay inside
    content_ = std::make_shared<View>(Rect{0, 0, area.width(), area.height()});
    content_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    if (!bar_) bar_ = std::make_shared<NavigationBar>();
    bar_->setFrame(Rect{0, 0, area.width(), NavigationBar::kHeight});
    bar_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleBottomMargin);
    toolbar_ = std::make_shared<Toolbar>(Rect{0, area.height() - Toolbar::kHeight, area.width(), Toolbar::kHeight});
    toolbar_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleTopMargin);
    view->addSubview(content_);
    view->addSubview(bar_);
    view->addSubview(toolbar_);
    // Has to come before layoutBars, which does nothing until a view is loaded.
    setView(view);
    layoutBars();
    // Controllers pushed before the view existed come in now: only the top one's view loads.
    showTop();
    // The top view goes in directly, without a transition, at the size that layoutBars has just
    // given content_.
    if (auto top = topViewController()) {
        const auto& topView = top->view();
        topView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        topView->setFrame(content_->bounds());
        content_->addSubview(topView);
    }
}

View& NavigationController::contentView() {
    // Asking for the view runs loadView if that has not happened yet, and loadView creates
    // content_. The two accessors below depend on the same step.
    view();
    return *content_;
}

NavigationBar& NavigationController::navigationBar() {
    view();
    return *bar_;
}

Toolbar& NavigationController::toolbar() {
    view();
    return *toolbar_;
}

void NavigationController::layoutBars(bool animated) {
    if (!isViewLoaded()) return;  // applied when the view loads
    const Rect b = view()->bounds();
    const double top = barHidden_ ? 0 : NavigationBar::kHeight;
    const double bottom = toolbarHidden_ ? 0 : Toolbar::kHeight;
    // A hidden bar waits just past its edge, so that showing it slides it in.
    const Rect barFrame{0, barHidden_ ? -NavigationBar::kHeight : 0, b.width(), NavigationBar::kHeight};
    const Rect toolbarFrame{0, toolbarHidden_ ? b.height() : b.height() - Toolbar::kHeight, b.width(),
                            Toolbar::kHeight};
    // The content gets what the shown bars leave. In bounds of 320 by 480 with the bar shown and
    // the toolbar hidden, top is 44 and bottom 0, so the content is 436 high from y 44 and the
    // toolbar waits at y 480.
    const Rect contentFrame{0, top, b.width(), b.height() - top - bottom};
    if (!animated || !isAppearing()) {
        bar_->setHidden(barHidden_);
        toolbar_->setHidden(toolbarHidden_);
        bar_->setFrame(barFrame);
        toolbar_->setFrame(toolbarFrame);
        content_->setFrame(contentFrame);
        return;
    }
    // A bar that comes in must be unhidden before the slide to be seen moving. One that goes out
    // stays unhidden until the completion below hides it.
    if (!barHidden_) bar_->setHidden(false);
    if (!toolbarHidden_) toolbar_->setHidden(false);
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // The animation block captures local frames by reference, so it needs View::animate to run it
    // before returning. The completion comes later and holds only a weak reference.
    View::animate(
        kBarDuration, AnimationCurve::EaseInOut,
        [&] {
            bar_->setFrame(barFrame);
            toolbar_->setFrame(toolbarFrame);
            content_->setFrame(contentFrame);
        },
        [weakSelf](bool) {
            // Whatever was asked last holds, also when another change took the slide over.
            if (auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock())) {
                self->bar_->setHidden(self->barHidden_);
                self->toolbar_->setHidden(self->toolbarHidden_);
            }
        });
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    const bool changed = hidden != barHidden_;
    barHidden_ = hidden;
    // Setting the same value again still applies the layout, but at once, since there is nothing
    // to slide.
    layoutBars(animated && changed);
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    const bool changed = hidden != toolbarHidden_;
    toolbarHidden_ = hidden;
    layoutBars(animated && changed);
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
    if (modalViewController()) return modalViewController();
    return topViewController();
}

// The delegate hears before the top screen does: the container's calls reach the children after
// its own.
void NavigationController::viewWillAppear(bool animated) {
    if (auto top = topViewController(); top && delegate_)
        delegate_->navigationControllerWillShowViewController(*this, *top, animated);
}

void NavigationController::viewDidAppear(bool animated) {
    if (auto top = topViewController(); top && delegate_)
        delegate_->navigationControllerDidShowViewController(*this, *top, animated);
}

std::vector<ViewController*> NavigationController::childrenForAppearance() const {
    // Only the top screen follows the container's own appearance; a screen below it gets its calls
    // from transition when it comes back.
    if (stack_.empty()) return {};
    return {stack_.back().get()};
}

void NavigationController::childToolbarItemsChanged(ViewController* child) {
    // Changes from a covered screen are ignored here, because showTop reads its items when it
    // becomes the top one.
    if (isViewLoaded() && !stack_.empty() && stack_.back().get() == child) toolbar().setItems(child->toolbarItems());
}

void NavigationController::showTop() {
    auto top = topViewController();
    if (!top) {
        bar_->showItem(nullptr, std::nullopt, nullptr);
        toolbar_->setItems({});
        return;
    }
    // Stays empty for the root, which therefore gets no back button. Otherwise the screen below
    // names it: its own back title first, then its title, then the localized "Back". If that
    // screen has no back title and is titled "Notes", the button reads "Notes".
    std::optional<std::string> backTitle;
    if (stack_.size() > 1) {
        const auto& prev = stack_[stack_.size() - 2];
        const std::string& custom = prev->navigationItem().backButtonTitle();
        backTitle = !custom.empty()                           ? custom
                    : !prev->navigationItem().title().empty() ? prev->navigationItem().title()
                                                              : core::L("Back");
    }
    // The bar is shared and can outlive this controller, so its back callback must not hold a bare
    // pointer.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    bar_->showItem(top->sharedNavigationItem(), backTitle, [weakSelf] {
        if (auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock()))
            self->popViewControllerAnimated(true);
    });
    toolbar_->setItems(top->toolbarItems());
    if (auto* tabs = dynamic_cast<TabBarController*>(parentViewController())) tabs->updateTabBarHidden();
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated) {
    // Null, a controller that already has a parent and one already in the stack are ignored, so no
    // screen stands in the stack twice.
    if (!controller || controller->parentViewController() ||
        std::find(stack_.begin(), stack_.end(), controller) != stack_.end())
        return;
    adoptChild(controller.get());
    // Without a view nothing is shown yet, so nothing loads: the top controller's view
    // loads together with ours.
    if (!isViewLoaded()) {
        stack_.push_back(std::move(controller));
        return;
    }
    auto from = topViewController();
    stack_.push_back(controller);
    transition(from, controller, true, animated, {});
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    // The root is never popped: with one screen or none the result is null and nothing changes.
    if (stack_.size() < 2) return nullptr;
    auto from = stack_.back();
    stack_.pop_back();
    if (!isViewLoaded()) {
        releaseChild(from.get());
        return from;
    }
    transition(from, stack_.back(), false, animated, {from});
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated) {
    if (stack_.size() < 2) return {};
    // With a stack of A, B, C, D this holds B, C and D. The loop below takes out the views of B
    // and C, then D slides away over A, and all three are released when the transition ends.
    std::vector<std::shared_ptr<ViewController>> popped(stack_.begin() + 1, stack_.end());
    auto from = stack_.back();
    stack_.resize(1);
    if (!isViewLoaded()) {
        for (auto& vc : popped) releaseChild(vc.get());
        return popped;
    }
    // Screens between the root and the top leave without being seen.
    for (std::size_t i = 0; i + 1 < popped.size(); ++i) {
        // The check keeps view() from loading a view just to remove it.
        if (popped[i]->isViewLoaded()) popped[i]->view()->removeFromSuperview();
    }
    transition(from, stack_.front(), false, animated, popped);
    return popped;
}

// The stack must already be in its new state, with `to` on top, because showTop reads it. `from`
// is null when the first screen is pushed onto an empty stack; `released` holds the popped
// screens.
void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool forward, bool animated,
                                      std::vector<std::shared_ptr<ViewController>> released) {
    // Popped screens keep their navigation controller until they have left.
    leaving_.insert(leaving_.end(), released.begin(), released.end());
    showTop();
    const bool visible = isAppearing();
    // Off screen there is no slide and no appearance call; the views are simply exchanged.
    if (!visible) animated = false;
    const Rect area = content_->bounds();
    const auto& toView = to->view();
    toView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    if (visible) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (delegate_) delegate_->navigationControllerWillShowViewController(*this, *to, animated);
        to->beginAppearanceTransition(true, animated);
    }
    const double w = area.width();
    // For a width of 320 a push starts the new view at x 320 and moves the old one to -320. A pop
    // starts the returning view at -320 and moves the old one to 320.
    toView->setFrame(animated ? area.offsetBy(forward ? w : -w, 0) : area);
    // A pushed view goes on top; a returning one goes beneath the screen that leaves.
    if (forward || !from)
        content_->addSubview(toView);
    else
        content_->insertSubviewBelow(toView, from->isViewLoaded() ? from->view().get() : nullptr);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // Runs at once or when the slide ends. It owns `from` and `to`, so both live until then, and
    // it keeps `visible` as it was at the start, so that each begun appearance call gets its end.
    auto finish = [weakSelf, from, to, visible, animated, area, released = std::move(released)](bool) {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        auto inStack = [&](const std::shared_ptr<ViewController>& vc) {
            return self && std::find(self->stack_.begin(), self->stack_.end(), vc) != self->stack_.end();
        };
        // A screen can come back on top while the slide runs: it stays then.
        if (from && from->isViewLoaded() && !(inStack(from) && self->topViewController() == from)) {
            from->view()->removeFromSuperview();
            // The slide left this view beside the content area; it is put back in place for its
            // next showing.
            from->view()->setFrame(area);
        }
        for (auto& vc : released) {
            // A controller that is gone has already released its leaving screens in its
            // destructor. Erasing the entry from leaving_ before the release keeps a screen from
            // being released twice.
            if (!self || inStack(vc)) continue;
            auto it = std::find(self->leaving_.begin(), self->leaving_.end(), vc);
            if (it == self->leaving_.end()) continue;
            self->leaving_.erase(it);
            releaseChild(vc.get());
        }
        if (visible) {
            if (from) from->endAppearanceTransition();
            if (self && self->delegate_) self->delegate_->navigationControllerDidShowViewController(*self, *to, animated);
            to->endAppearanceTransition();
        }
    };
    if (!animated) {
        finish(true);
        return;
    }
    auto fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    View::animate(
        kSlideDuration, AnimationCurve::EaseInOut,
        [&] {
            toView->setFrame(area);
            if (fromView) fromView->setFrame(area.offsetBy(forward ? -w : w, 0));
        },
        std::move(finish));
}

}  // namespace ui
