#pragma once
// Drives an animation of a given duration: calls step(t) with t in 0..1 on every frame
// of a widget's frame clock, and finished() once after the last step(1). When the
// widget is not mapped (no frame clock ticks: hidden, off screen, a window never
// shown) a GLib timeout steps instead, so an animation always ends. Main thread only;
// callbacks run through core::guardCallback.
#include <functional>
#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace anim {

class FrameTicker : public std::enable_shared_from_this<FrameTicker> {
public:
    using Step = std::function<void(double t)>;
    using Finished = std::function<void()>;

    // Starts at once; the ticker keeps itself alive until it finishes or is cancelled.
    // widget may be null (timeout only).
    static std::shared_ptr<FrameTicker> start(GtkWidget* widget, double duration, Step step, Finished finished);
    ~FrameTicker();

    // Stops without calling step or finished again.
    void cancel();
    // Jumps to the end: step(1), then finished.
    void finishNow();
    bool isRunning() const { return running_; }
    // Ends on the frame nearer the end than the next one is taken to be (as far on as the last
    // frame was from the one before), rather than on the first frame past it: up to half a
    // frame early, for a move whose ease has all but stopped there, so that its end shows on
    // time rather than up to a frame late.
    void endOnNearestFrame() { nearestFrame_ = true; }

    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

private:
    FrameTicker() = default;
    void advance(long long frameInterval = 0);
    void stopSources();
    static int onTick(GtkWidget* widget, void* clock, void* data);
    static int onTimeout(void* data);

    GtkWidget* widget_ = nullptr;  // referenced while running
    double duration_ = 0.0;
    long long startTime_ = 0;  // monotonic microseconds
    long long lastStep_ = 0;
    long long lastTick_ = 0;  // the last frame clock tick, monotonic microseconds; 0 before one
    bool nearestFrame_ = false;
    Step step_;
    Finished finished_;
    unsigned tickId_ = 0;
    unsigned timeoutId_ = 0;
    bool running_ = false;
    bool inTick_ = false;
    std::shared_ptr<FrameTicker> self_;
};

}  // namespace anim
