/*
 * Runs a screen's life: it makes the view on first use, steps the appearance state through its
 * four values, and presents and dismisses modal screens. Each change of screen is a begin and end
 * pair: the begin call sends the "will" callbacks and the end call, made once the transition has
 * finished, the "did" ones, both passing on to the visible children. Presenting links presenter
 * and modal, puts the view into the window and animates it; dismissing cuts those links first and
 * tidies the views in the transition's completion. Orientation is settled on appearing and offered
 * again down the children and the modal screen.
 */
#include "platform/ui/ViewController.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/core/MainLoop.h"

#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/FlipTransition.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {

constexpr double kModalDuration = 0.4;

// Plays a modal transition in (appearing) or out on a view that fills `area`; the
// view ends in its normal look when it comes in, in the transition's end look when it
// goes out (the caller then removes it). `below` is the presenter's view (the flip turns
// it too).
void playModalTransition(ModalTransitionStyle style, const std::shared_ptr<View>& view,
                         const std::shared_ptr<View>& below, const Rect& area, bool appearing, bool animated,
                         std::function<void(bool)> done) {
    // The flip turns both views, so it needs the lower one. Without it (a card, or a presenter
    // whose view is not loaded) or without animation there is no look to set, and the transition
    // is over at once.
    if (style == ModalTransitionStyle::FlipHorizontal) {
        if (animated && below) {
            FlipTransition::play(view, below, area, appearing, std::move(done));
            return;
        }
        done(true);
        return;
    }
    // Just under the area: one at y 0 and 768 high gives a frame starting at y 768, from which the
    // view slides up and to which it goes back.
    const Rect below_ = area.offsetBy(0, area.height());
    // Captures by value, so the shared pointer keeps the view alive for as long as the animation
    // holds this function.
    auto endLook = [=] {
        switch (style) {
            case ModalTransitionStyle::CrossDissolve: view->setAlpha(appearing ? 1.0 : 0.0); break;
            case ModalTransitionStyle::CoverVertical: view->setFrame(appearing ? area : below_); break;
            case ModalTransitionStyle::FlipHorizontal: break;
        }
    };
    if (!animated) {
        endLook();
        done(true);
        return;
    }
    // The start look is set outside the animation block, so it applies at once and the animation
    // has something to move from. A view going out starts from the look it has.
    if (appearing) {
        switch (style) {
            case ModalTransitionStyle::CrossDissolve: view->setAlpha(0.0); break;
            case ModalTransitionStyle::CoverVertical: view->setFrame(below_); break;
            case ModalTransitionStyle::FlipHorizontal: break;
        }
    }
    View::animate(kModalDuration, AnimationCurve::EaseInOut, endLook, std::move(done));
}

// A click on a form sheet's dimmed surroundings: outside the card it is the user's way out.
struct FormSheetClick {
    // Owned by the signal connection, which deletes it through free when the handler goes away.
    std::function<void()> dismiss;
    std::weak_ptr<View> card;
    static void released(GtkGestureClick*, int, double x, double y, gpointer data) {
        auto* self = static_cast<FormSheetClick*>(data);
        auto cardView = self->card.lock();
        // The gesture sits on the backdrop and the card is its direct subview, so the click's
        // point and the card's frame share one coordinate space.
        if (cardView && cardView->frame().contains({x, y})) return;
        // GTK calls this from C, which a C++ exception must not pass through.
        core::guardCallback([&] { self->dismiss(); });
    }
    static void free(gpointer data, GClosure*) { delete static_cast<FormSheetClick*>(data); }
};

// Undoes what a transition leaves behind, such as alpha 0 after a dissolve or a frame below the
// area after a slide, so that the same view can be shown again.
void restoreLook(View& view, const Rect& area) {
    view.setAlpha(1.0);
    view.setTransform(AffineTransform::identity());
    view.setFrame(area);
}

}  // namespace

ViewController::ViewController()
    : tabBarItem_(std::make_shared<TabBarItem>()), navigationItem_(std::make_shared<NavigationItem>()) {
    memoryWarningObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        Application::DidReceiveMemoryWarningNotification, nullptr,
        [this](const core::Notification&) { didReceiveMemoryWarning(); });
}

ViewController::~ViewController() {
    // Others may share the modal controller and outlive this one; its plain back pointer must not
    // dangle.
    if (modal_) modal_->presenting_ = nullptr;
}

// view_ is already set when viewDidLoad runs, so that method may call view() freely. A loadView
// override must not call it before setting a view, or it would recurse without end. An override
// that sets none gets the plain view.
const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        if (!view_) ViewController::loadView();
        viewDidLoad();
    }
    return view_;
}

// A view set here before first use means neither loadView nor viewDidLoad runs; setting null makes
// the next view() load again.
void ViewController::setView(std::shared_ptr<View> view) { view_ = std::move(view); }

void ViewController::loadView() {
    view_ = std::make_shared<View>(Screen::mainBounds());
    view_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    view_->setBackgroundColor(gfx::Color::white());
}

void ViewController::setTitle(const std::string& title) {
    title_ = title;
    navigationItem_->setTitle(title);
    tabBarItem_->setTitle(title);
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool) {
    toolbarItems_ = std::move(items);
    if (parent_) parent_->childToolbarItemsChanged(this);
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // Returns before the children are reached too, so a repeated call does nothing anywhere
        // below.
        if (isAppearing()) return;
        appearance_ = Appearance::WillAppear;
        // Loads the view now, so that viewDidLoad comes before viewWillAppear.
        view();
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
        // On screen for the first time, the screen takes the window's shape; back on screen, it
        // is offered that shape as it is now (children hear it from their own appearance).
        const auto* window = view()->window();
        // A modal screen gets here before its view is put into the window; with no window or an
        // empty one, the device's orientation stands in for the shape.
        const Size size = window ? window->bounds().size : Size{};
        const int shape = size.width > 0 && size.height > 0
                              ? Device::orientationForShape(size.width, size.height)
                              : Device::current().orientation();
        // The first shape is taken as it is: the screen is not asked whether it accepts it, and no
        // rotation call is made.
        if (interfaceOrientation_ == 0) {
            interfaceOrientation_ = shape;
        } else if (shape != interfaceOrientation_ && shouldAutorotateToInterfaceOrientation(shape)) {
            turnTo(shape, 0.0);
        }
    } else {
        if (!isAppearing()) return;
        appearance_ = Appearance::WillDisappear;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    for (ViewController* child : childrenForAppearance()) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
    if (appearance_ == Appearance::WillAppear) {
        // The state changes before the callback, so a viewDidAppear that presents another screen
        // already counts as visible.
        appearance_ = Appearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (appearance_ == Appearance::WillDisappear) {
        appearance_ = Appearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        return;
    }
    // The visible children are asked for afresh here; one that had no begin call is in neither
    // "will" state and returns at once.
    for (ViewController* child : childrenForAppearance()) child->endAppearanceTransition();
}

NavigationController* ViewController::navigationController() const {
    // Starts at the parent, so a navigation controller does not find itself, and follows
    // containers only, not the step from a modal screen to its presenter.
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* tabs = dynamic_cast<TabBarController*>(p)) return tabs;
    return nullptr;
}

const std::shared_ptr<ViewController>& ViewController::modalViewController() const {
    for (const ViewController* v = this; v; v = v->parent_)
        if (v->modal_) return v->modal_;
    // The loop has already looked at this controller's own modal_, so this is a null pointer to
    // refer to.
    return modal_;
}

// Climbs to the outermost container, then up the chain of modal screens. For a screen in a tab
// controller that already presents A, the answer is A, so a new screen stacks above A.
ViewController* ViewController::topPresenter() {
    ViewController* p = this;
    while (p->parent_) p = p->parent_;
    while (p->modal_) p = p->modal_.get();
    return p;
}

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated) {
    // A controller can have one place only: one already presented or held by a container is
    // refused, as are null and this controller itself.
    if (!controller || controller.get() == this || controller->presenting_ || controller->parent_) return;
    ViewController* presenter = topPresenter();
    presenter->modal_ = controller;
    controller->presenting_ = presenter;

    const auto& presenterView = presenter->view();
    Window* window = presenterView->window();
    if (!window) return;  // nothing on screen to cover; the relation still holds
    Rect area = window->bounds();
    const auto& modalView = controller->view();
    // What goes into the window: the screen itself, or the dimmed backdrop holding its card.
    std::shared_ptr<View> shown = modalView;
    const bool card =
        controller->modalPresentationStyle_ == ModalPresentationStyle::FormSheet && Device::current().isiPad();
    if (card) {
        // Leaves at least 20 on each side. A 1024 x 768 window gives the full 540 x 620 at (242,
        // 74); a 600 x 500 one gives 540 x 460 at (30, 20). Rounding down keeps the card on whole
        // units.
        const Size size{std::floor(std::min(FormSheetSize.width, area.width() - 40)),
                        std::floor(std::min(FormSheetSize.height, area.height() - 40))};
        area = {std::floor((area.width() - size.width) / 2), std::floor((area.height() - size.height) / 2), size.width,
                size.height};
        auto backdrop = std::make_shared<View>(window->bounds());
        backdrop->setBackgroundColor(gfx::Color::black().withAlpha(0.4));
        backdrop->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
        restoreLook(*modalView, area);
        // Only the margins stretch, so the card keeps its size and stays centred when the window
        // changes.
        modalView->setAutoresizingMask(AutoresizingFlexibleLeftMargin | AutoresizingFlexibleRightMargin |
                                       AutoresizingFlexibleTopMargin | AutoresizingFlexibleBottomMargin);
        backdrop->addSubview(modalView);
        // Weak, because the controller itself holds the backdrop and the key handler that keep
        // this function; a strong pointer would be a cycle.
        std::weak_ptr<ViewController> weakSheet = controller;
        auto dismissByUser = [weakSheet] {
            auto sheet = weakSheet.lock();
            // Only while it is shown: a card on its way out takes nothing.
            if (!sheet || !sheet->presenting_ || !sheet->formSheetDismissAction_) return;
            // A copy, so that the action may replace the stored one or let the sheet go while it
            // runs.
            auto action = sheet->formSheetDismissAction_;
            action();
        };
        GtkGesture* click = gtk_gesture_click_new();
        g_signal_connect_data(click, "released", G_CALLBACK(&FormSheetClick::released),
                              new FormSheetClick{dismissByUser, modalView}, &FormSheetClick::free, GConnectFlags(0));
        // The widget takes ownership of the gesture, so it is not released here.
        gtk_widget_add_controller(backdrop->widget(), GTK_EVENT_CONTROLLER(click));
        controller->formSheetKeys_ = window->addKeyHandler(backdrop, [dismissByUser](Key key) {
            // Escape is answered with true even when no dismiss action is set.
            if (key != Key::Escape) return false;
            dismissByUser();
            return true;
        });
        controller->formSheetBackdrop_ = backdrop;
        shown = backdrop;
    } else {
        restoreLook(*modalView, area);
        modalView->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    }

    const bool visible = presenter->isAppearing();
    // Remembered for the dismissal, which sends the presenter its appearance calls only if it lost
    // them here.
    controller->presentedOverVisible_ = visible;
    if (visible) {
        // A presenter under a card gets its disappearance calls too, although it stays in sight.
        presenter->beginAppearanceTransition(false, animated);
        controller->beginAppearanceTransition(true, animated);
    }
    if (presenterView->superview().get() == window)
        window->insertSubviewAbove(shown, presenterView.get());
    else
        window->addSubview(shown);

    std::weak_ptr<ViewController> weakPresenter = presenter->weak_from_this(), weakModal = controller;
    // Only the card moves; its backdrop is in place from the start.
    playModalTransition(controller->modalTransitionStyle_, modalView, card ? nullptr : presenterView, area, true,
                        animated, [weakPresenter, weakModal, visible, card](bool) {
                            auto p = weakPresenter.lock();
                            auto m = weakModal.lock();
                            // Covered screens leave the widget tree's drawing and input; one
                            // under a card stays in sight.
                            if (p && m && p->modal_ == m && !card) p->view()->setHidden(true);
                            if (visible) {
                                if (p) p->endAppearanceTransition();
                                if (m) m->endAppearanceTransition();
                            }
                        });
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
    ViewController* presenter = nullptr;
    // A controller's own modal comes before its presenter. If A presents B and B presents C, a
    // call on A removes B and C, while one on B or on C removes C alone.
    for (ViewController* v = this; v; v = v->parent_) {
        if (v->modal_) {
            presenter = v;
            break;
        }
        if (v->presenting_) {
            presenter = v->presenting_;
            break;
        }
    }
    if (!presenter) return;

    // Holds the controllers alive once the links are cut. It has at least one entry, since modal_
    // and presenting_ are set and cleared as a pair.
    std::vector<std::shared_ptr<ViewController>> chain;
    for (auto m = presenter->modal_; m; m = m->modal_) chain.push_back(m);
    presenter->modal_.reset();
    for (auto& m : chain) {
        m->presenting_ = nullptr;
        m->modal_.reset();
    }
    auto top = chain.back();
    const bool presenterReturns = chain.front()->presentedOverVisible_;
    const bool topVisible = top->isAppearing();

    if (topVisible) top->beginAppearanceTransition(false, animated);
    if (presenter->isViewLoaded()) presenter->view()->setHidden(false);
    if (presenterReturns) presenter->beginAppearanceTransition(true, animated);
    // Screens between the presenter and the top one leave without a transition; only the top one
    // is animated.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i)
        if (chain[i]->isViewLoaded()) chain[i]->view()->removeFromSuperview();

    std::weak_ptr<ViewController> weakPresenter = presenter->weak_from_this();
    const auto& topView = top->view();
    // A screen on its way out takes no clicks: a second click would act on a screen that is
    // already gone.
    const bool interactive = topView->isUserInteractionEnabled();
    topView->setUserInteractionEnabled(false);
    Rect area = topView->frame();
    // A full screen leaves over the window's present bounds; a card keeps its own frame.
    if (Window* w = topView->window(); w && !top->formSheetBackdrop_) area = w->bounds();
    // Cards under the top one go with it.
    for (auto& m : chain) {
        m->formSheetKeys_.reset();
        if (m != top && m->formSheetBackdrop_) std::exchange(m->formSheetBackdrop_, nullptr)->removeFromSuperview();
    }
    if (top->formSheetBackdrop_) top->formSheetBackdrop_->setUserInteractionEnabled(false);
    playModalTransition(top->modalTransitionStyle_, topView,
                        presenter->isViewLoaded() && !top->formSheetBackdrop_ ? presenter->view() : nullptr, area,
                        false, animated && topView->window(),
                        [weakPresenter, chain, top, topVisible, presenterReturns, area, interactive](bool) {
                            // The view leaves the window before its look is restored, or it would
                            // flash back at full size.
                            top->view()->removeFromSuperview();
                            if (auto backdrop = std::exchange(top->formSheetBackdrop_, nullptr))
                                backdrop->removeFromSuperview();
                            restoreLook(*top->view(), area);
                            top->view()->setUserInteractionEnabled(interactive);
                            if (topVisible) top->endAppearanceTransition();
                            if (presenterReturns)
                                if (auto p = weakPresenter.lock()) p->endAppearanceTransition();
                        });
}

bool ViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return Device::current().isiPad() || orientation == DeviceOrientationPortrait ||
           orientation == DeviceOrientationPortraitUpsideDown;
}

int ViewController::interfaceOrientation() const {
    return interfaceOrientation_ ? interfaceOrientation_ : Device::current().orientation();
}

void ViewController::turnTo(int orientation, double duration) {
    willRotateToInterfaceOrientation(orientation, duration);
    interfaceOrientation_ = orientation;
    willAnimateRotationToInterfaceOrientation(orientation, duration);
}

void ViewController::offerInterfaceOrientation(int orientation) {
    const int current = interfaceOrientation();
    if (orientation != current) {
        if (shouldAutorotateToInterfaceOrientation(orientation)) {
            turnTo(orientation, RotationDuration);
        } else {
            // Writes down the orientation in use. Left at 0, a screen that refused would still
            // follow the device's next turn.
            interfaceOrientation_ = current;
        }
    }
    for (ViewController* child : childrenForAppearance()) child->offerInterfaceOrientation(orientation);
    // The lookup climbs through containers, so a child may already have offered this turn to the
    // same modal screen. Once accepted, the orientation equals the current one and no second turn
    // runs.
    if (auto modal = modalViewController()) modal->offerInterfaceOrientation(orientation);
}

}  // namespace ui
