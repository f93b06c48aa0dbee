/*
 * Shows a view controller's view in a card over the key window and takes it down again. Both
 * public present methods work out an anchor and hand it to present, which builds a backdrop over
 * the window with the card inside; placeCard then sizes and places the card. visible_ changes at
 * once on showing and dismissing, while the content's appearance calls end only when the fade is
 * over. Clicks outside the card go through backdropClicked, which asks the delegate before it
 * dismisses.
 */
#include "platform/ui/PopoverController.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>

#include "platform/core/MainLoop.h"
#include "platform/ui/Window.h"

namespace ui {

namespace {
// Only reported to callers: presenting does not check it.
bool gOffered = true;
}  // namespace

bool PopoverController::areOffered() { return gOffered; }

void PopoverController::setOfferedForTesting(bool offered) { gOffered = offered; }

namespace {
// Strong references, in the order shown: present adds one and dismissPopoverAnimated removes it,
// so this list keeps a popover alive when its caller drops it.
std::vector<std::shared_ptr<PopoverController>> gVisible;
constexpr double kFade = 0.2;
constexpr double kGap = 8.0;  // between the anchor and the card, and the card and the window edge
}  // namespace

std::shared_ptr<PopoverController> PopoverController::make(std::shared_ptr<ViewController> content) {
    return std::shared_ptr<PopoverController>(new PopoverController(std::move(content)));
}

PopoverController::PopoverController(std::shared_ptr<ViewController> content) : content_(std::move(content)) {
    if (content_) {
        // Taken only when both sides are positive: 0 x 300 leaves the default of 320 x 480.
        const Size s = content_->contentSizeForViewInPopover();
        if (s.width > 0 && s.height > 0) contentSize_ = s;
    }
}

PopoverController::~PopoverController() = default;

void PopoverController::setPopoverContentSize(const Size& size) {
    contentSize_ = size;
    if (visible_) placeCard();
}

Rect PopoverController::rectInWindow(const View& view, const Rect& rect) {
    Rect r = rect;
    // Climbs the superviews, adding each frame's origin and subtracting the bounds origin, which
    // accounts for scrolling. A rectangle at y 150 in a view whose frame starts at y 30 and whose
    // bounds start at y 100 lands at 80 in the superview. The window's own frame is left out, as
    // the result is relative to it.
    for (const View* v = &view; v; v = v->superview().get()) {
        if (dynamic_cast<const Window*>(v)) break;
        const Rect f = v->frame();
        r = r.offsetBy(f.x() - v->bounds().x(), f.y() - v->bounds().y());
    }
    return r;
}

namespace {
// Where a widget stands in the key window; nothing before it has been laid out.
std::optional<Rect> boundsInKeyWindow(GtkWidget* widget) {
    Window* window = Window::keyWindow();
    graphene_rect_t b;
    // The call fails when the widget and the window share no common ancestor; a width of 0 is
    // taken as not laid out yet.
    if (!window || !widget || !gtk_widget_compute_bounds(widget, window->widget(), &b) || b.size.width <= 0)
        return std::nullopt;
    return Rect{b.origin.x, b.origin.y, b.size.width, b.size.height};
}
}  // namespace

void PopoverController::presentPopoverFromBarButtonItem(const BarButtonItem& item, unsigned, bool animated) {
    const auto anchor = boundsInKeyWindow(item.widget());
    // An item without a place yet gives an empty anchor at the origin, which puts the card in the
    // window's top left corner until the callback below finds the item.
    present(anchor.value_or(Rect{}), animated);
    if (!visible_ || !item.widget()) return;
    // An item on a bar that has just come in is laid out with the next frame, and may still
    // slide into place: the card follows it until it has stood still for a few frames.
    struct Following {
        std::weak_ptr<PopoverController> popover;
        int stillFrames = 0;
    };
    constexpr int kStillFrames = 10;
    // Runs once per frame on the item's widget. It holds the popover weakly, so following an item
    // does not keep a dismissed popover alive, and GTK deletes the data when the callback is
    // removed.
    gtk_widget_add_tick_callback(
        item.widget(),
        [](GtkWidget* widget, GdkFrameClock*, gpointer data) -> gboolean {
            auto* following = static_cast<Following*>(data);
            auto self = following->popover.lock();
            if (!self || !self->visible_) return G_SOURCE_REMOVE;
            const auto at = boundsInKeyWindow(widget);
            if (!at) return G_SOURCE_CONTINUE;
            // True keeps the callback: the first nine unchanged frames in a row continue and the
            // tenth ends it. A move starts the count again.
            if (*at == self->anchor_) return ++following->stillFrames < kStillFrames;
            following->stillFrames = 0;
            self->anchor_ = *at;
            self->placeCard();
            return G_SOURCE_CONTINUE;
        },
        new Following{weak_from_this()}, [](gpointer data) { delete static_cast<Following*>(data); });
}

void PopoverController::presentPopoverFromRect(const Rect& rect, View& view, unsigned, bool animated) {
    present(rectInWindow(view, rect), animated);
}

Rect PopoverController::cardFrame() const { return card_ ? card_->frame() : Rect{}; }

void PopoverController::placeCard() {
    Window* window = Window::keyWindow();
    if (!window || !card_) return;
    const Size win = window->bounds().size;
    // Shrinks the card to leave a gap at both window edges. contentSize_ keeps the wished size, so
    // a later placement in a larger window can use it in full.
    const double w = std::min(contentSize_.width, std::max(0.0, win.width - 2 * kGap));
    const double h = std::min(contentSize_.height, std::max(0.0, win.height - 2 * kGap));
    // Below the anchor when there is room, else above it; centred on it horizontally.
    double y = anchor_.maxY() + kGap;
    // In a window 768 high, a card of 480 under an anchor from 700 to 740 would start at 748 and
    // run out, so it goes above, at 700 - 8 - 480 = 212. When neither side has room it stays
    // below, and the clamp pushes it up over the anchor.
    if (y + h > win.height - kGap && anchor_.minY() - kGap - h >= kGap) y = anchor_.minY() - kGap - h;
    // The inner max keeps the upper limit from falling under kGap in a tiny window; std::clamp
    // requires its limits in order.
    y = std::clamp(y, kGap, std::max(kGap, win.height - kGap - h));
    const double x = std::clamp(anchor_.midX() - w / 2, kGap, std::max(kGap, win.width - kGap - w));
    card_->setFrame({x, y, w, h});
    if (content_) content_->view()->setFrame({0, 0, w, h});
}

void PopoverController::present(const Rect& anchor, bool animated) {
    Window* window = Window::keyWindow();
    if (visible_ || !content_ || !window) return;
    visible_ = true;
    anchor_ = anchor;
    auto self = shared_from_this();
    gVisible.push_back(self);

    backdrop_ = std::make_shared<View>(window->bounds());
    backdrop_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    GtkGesture* click = gtk_gesture_click_new();
    std::weak_ptr<PopoverController> weak = self;
    // The popover owns the backdrop and the backdrop owns the gesture, so a strong reference here
    // would form a cycle. The holder is deleted together with the signal's closure.
    auto* holder = new std::weak_ptr<PopoverController>(weak);
    g_signal_connect_data(
        click, "released",
        G_CALLBACK(+[](GtkGestureClick*, int, double x, double y, gpointer data) {
            auto p = static_cast<std::weak_ptr<PopoverController>*>(data)->lock();
            // The card's clicks reach the backdrop too (a plain view inside claims none of
            // them): a word held in the card must not close it. Only the area around it does.
            if (!p || (p->card_ && p->card_->frame().contains({x, y}))) return;
            core::guardCallback([&] { p->backdropClicked(); });
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<PopoverController>*>(data); },
        GConnectFlags(0));
    // The widget takes ownership of the gesture, so it is not unreferenced here.
    gtk_widget_add_controller(backdrop_->widget(), GTK_EVENT_CONTROLLER(click));

    card_ = std::make_shared<View>();
    card_->setBackgroundColor(gfx::Color::white());
    card_->setClipsToBounds(true);
    gtk_widget_add_css_class(card_->widget(), "folivo-popover");
    backdrop_->addSubview(card_);
    const auto& view = content_->view();
    view->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    card_->addSubview(view);
    placeCard();
    window->addSubview(backdrop_);

    content_->beginAppearanceTransition(true, animated);
    // If the popover is dismissed during the fade in, visible_ is already false and the
    // dismissal's finish ends the appearance transition instead.
    auto done = [self](bool) {
        if (self->content_ && self->visible_) self->content_->endAppearanceTransition();
    };
    if (animated) {
        card_->setAlpha(0.0);
        View::animate(kFade, [this] { card_->setAlpha(1.0); }, done);
    } else {
        done(true);
    }
}

void PopoverController::backdropClicked() {
    if (!visible_) return;
    if (content_ && content_->isModalInPopover()) return;
    // Keeps this object alive through the delegate's calls and the dismissal, which drops the
    // reference in gVisible.
    auto self = shared_from_this();
    if (auto d = delegate_.lock(); d && !d->popoverControllerShouldDismissPopover(*this)) return;
    dismissPopoverAnimated(true);
    // Locked afresh, because the delegate may have gone during the dismissal.
    if (auto d = delegate_.lock()) d->popoverControllerDidDismissPopover(*this);
}

void PopoverController::dismissPopoverAnimated(bool animated) {
    if (!visible_) return;
    visible_ = false;
    // Taken before the erase, which may drop the last other reference. finish copies it, so the
    // popover lives until the fade out is over.
    auto self = shared_from_this();
    gVisible.erase(std::remove(gVisible.begin(), gVisible.end(), self), gVisible.end());
    if (content_) content_->beginAppearanceTransition(false, animated);
    // On its way out it takes no more input: keys and clicks go to the screen again.
    if (backdrop_) backdrop_->setUserInteractionEnabled(false);
    auto finish = [self](bool) {
        if (self->content_) {
            // Takes the content's view out of the card before the card is dropped, so the
            // controller keeps its view without a stale superview.
            self->content_->view()->removeFromSuperview();
            self->content_->endAppearanceTransition();
        }
        if (self->backdrop_) self->backdrop_->removeFromSuperview();
        self->backdrop_.reset();
        self->card_.reset();
    };
    if (animated && card_)
        View::animate(kFade, [this] { card_->setAlpha(0.0); }, finish);
    else
        finish(true);
}

// Answers a copy, so a caller can dismiss popovers while looping over it.
std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() { return gVisible; }

}  // namespace ui
