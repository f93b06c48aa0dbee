/*
 * Animates view properties from the values they show to new ones. Running a block pushes a group
 * on a shared stack, and each recorded change adds a track both to the innermost group and to the
 * view's slot for that property. A frame ticker then writes interpolated values into the views'
 * presentation until the end values are set and the completion is called. A newer track on the
 * same property cancels the older one, which is how two groups avoid writing to the same property.
 */
#include "platform/ui/ViewAnimation.h"

#include <glib.h>

#include <vector>

#include "platform/anim/FrameTicker.h"
#include "platform/anim/TimingFunction.h"
#include "platform/core/MainLoop.h"

namespace ui {

namespace {

struct Group;

// Held by both its group and the view's slot; the weak view reference keeps an animation from
// prolonging the view's life.
struct Track {
    std::weak_ptr<View> view;
    int property = 0;
    View::Values from{}, to{};
    bool cancelled = false;
};

struct Group {
    double duration = 0.0;
    anim::TimingFunction timing = anim::TimingFunction::easeInEaseOut();
    std::vector<std::shared_ptr<Track>> tracks;
    std::function<void(bool)> completion;
    std::shared_ptr<anim::FrameTicker> ticker;
};

std::vector<std::shared_ptr<Group>> gCapture;  // animation blocks being run, innermost last

anim::TimingFunction timingFor(AnimationCurve curve) {
    switch (curve) {
        case AnimationCurve::EaseIn: return anim::TimingFunction::easeIn();
        case AnimationCurve::EaseOut: return anim::TimingFunction::easeOut();
        case AnimationCurve::Linear: return anim::TimingFunction::linear();
        case AnimationCurve::EaseInOut: break;
    }
    return anim::TimingFunction::easeInEaseOut();
}

}  // namespace

void ViewAnimation::runSoon(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    // The source runs once, and GLib's destroy notify frees the heap copy when the source goes.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            core::guardCallback(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void ViewAnimation::animate(double duration, AnimationCurve curve, const std::function<void()>& changes,
                            std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->duration = duration;
    group->timing = timingFor(curve);
    group->completion = std::move(completion);
    gCapture.push_back(group);
    // Pops the group on every way out, even when the changes throw.
    struct Pop {
        ~Pop() { gCapture.pop_back(); }
    } pop;
    if (changes) changes();

    // Nothing was recorded, for example because the duration is 0; the completion still arrives
    // from the main loop, not inside this call.
    if (group->tracks.empty()) {
        if (group->completion) runSoon([c = std::move(group->completion)] { c(true); });
        return;
    }
    GtkWidget* widget = nullptr;
    if (auto v = group->tracks.front()->view.lock()) widget = v->widget();

    auto finish = [group](bool finished) {
        bool anyCancelled = false;
        for (auto& t : group->tracks) {
            if (t->cancelled) {
                anyCancelled = true;
                continue;
            }
            if (auto v = t->view.lock()) {
                v->setPresentation(static_cast<View::Property>(t->property), t->to);
                if (v->tracks_[t->property] == t) v->tracks_[t->property].reset();
            }
        }
        // The ticker's callbacks hold the group and the group holds the ticker; dropping it here
        // breaks that cycle.
        group->ticker.reset();
        if (auto c = std::move(group->completion)) c(finished && !anyCancelled);
    };
    std::weak_ptr<Group> weak = group;
    group->ticker = anim::FrameTicker::start(
        widget, duration,
        [weak, finish](double t) {
            auto g = weak.lock();
            if (!g) return;
            const double k = g->timing.evaluate(t);
            bool allCancelled = true;
            for (auto& tr : g->tracks) {
                if (tr->cancelled) continue;
                allCancelled = false;
                // A view that has gone does not count as cancelled, so the group still runs its
                // full time.
                auto v = tr->view.lock();
                if (!v) continue;
                View::Values now{};
                // From 10 to 30 with k = 0.25 gives 15.
                for (std::size_t i = 0; i < now.size(); ++i) now[i] = tr->from[i] + (tr->to[i] - tr->from[i]) * k;
                v->setPresentation(static_cast<View::Property>(tr->property), now);
            }
            // Every track was taken over, so the group ends at this tick with false instead of
            // waiting out its duration.
            if (allCancelled) {
                if (g->ticker) g->ticker->cancel();
                finish(false);
            }
        },
        [finish] { finish(true); });
}

bool ViewAnimation::record(View& view, int property, const View::Values& from, const View::Values& to) {
    if (gCapture.empty() || gCapture.back()->duration <= 0.0 || from == to) return false;
    // Must precede filling the slot, or the old track would keep writing to the property.
    cancel(view, property);
    auto track = std::make_shared<Track>();
    track->view = view.weak_from_this();
    track->property = property;
    track->from = from;
    track->to = to;
    if (track->view.expired()) return false;  // not owned by a shared_ptr: nothing can animate it
    view.tracks_[property] = track;
    gCapture.back()->tracks.push_back(track);
    return true;
}

// Only flags the track: its group skips it from then on, and the presentation stays at the last
// value written.
void ViewAnimation::cancel(View& view, int property) {
    if (auto old = std::static_pointer_cast<Track>(view.tracks_[property])) old->cancelled = true;
    view.tracks_[property].reset();
}

}  // namespace ui
