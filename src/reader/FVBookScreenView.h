#pragma once
// The page-turn view that the reading screen lays over its page view while a page turns: the
// screen that comes into view lies flat underneath (the view's own background image), the one
// that goes away is the turning page on top (FVBookScreenViewLayer). Its state is the
// page-turn percent, from 0 (the page covers everything) to 1 (the page is gone).
//
// Percent changes either happen at once or run as one animation group; whoever asked for the
// change hears once how it ended. The percent property itself changes when the group ends.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FVBookScreenViewLayer.h"
#include "platform/gfx/Image.h"
#include "platform/ui/View.h"

class FVBookScreenView : public ui::View {
public:
    // Told when a change ends: "pageTurnPercent", whether it ran to its end, and the context
    // given with it.
    using DidStopSelector = std::function<void(const std::string& animationID, bool finished, std::intptr_t context)>;

    explicit FVBookScreenView(const ui::Rect& frame = {});
    ~FVBookScreenView() override;

    const gfx::Image& pageTurnScreenImage() const { return turnScreenImage_; }
    void setPageTurnScreenImage(const gfx::Image& image) { setPageTurnScreenImage(image, false); }
    void setPageTurnScreenImage(const gfx::Image& image, bool animated);
    const gfx::Image& backgroundScreenImage() const { return bgScreenImage_; }
    void setBackgroundScreenImage(const gfx::Image& image) { setBackgroundScreenImage(image, false); }
    void setBackgroundScreenImage(const gfx::Image& image, bool animated);
    const std::optional<gfx::Color>& screenColor() const { return screenColor_; }
    void setScreenColor(std::optional<gfx::Color> color);
    bool darkScreenColor() const;
    void setDarkScreenColor(bool dark);
    bool verticalPageTurn() const;
    void setVerticalPageTurn(bool vertical);

    float pageTurnPercent() const;
    // An immediate change.
    void setPageTurnPercent(float percent);
    // Animates to the percent over duration seconds (0: at once, reported before this returns).
    // The selector is called on the delegate once the change ends, while the delegate lives; a
    // change superseded by a later call reports finished false before the later one begins.
    void setPageTurnPercent(float percent, std::weak_ptr<const void> animationDelegate, double duration,
                            DidStopSelector didStopSelector, std::intptr_t context);

    // The view's own layer (showing the background image) and the turning page's tree.
    const std::shared_ptr<anim::Layer>& layer() const { return layer_; }
    const std::shared_ptr<FVBookScreenViewLayer>& turnLayer() const { return turnLayer_; }

    void layoutSubviews() override;

protected:
    void snapshotContent(GtkSnapshot* snapshot, const ui::Rect& bounds) override;

private:
    void animationDidStop(const anim::Animation* animation, bool finished);
    void animationDidFinish(bool finished);
    // Where the running group shows the percent now.
    float presentedPageTurnPercent() const;

    gfx::Image turnScreenImage_;
    gfx::Image bgScreenImage_;
    std::optional<gfx::Color> screenColor_;
    std::shared_ptr<anim::Layer> layer_;
    std::shared_ptr<FVBookScreenViewLayer> turnLayer_;

    double animationDuration_ = 0.0;
    float animationPercent_ = 0.0f;
    std::optional<std::weak_ptr<const void>> animationDelegate_;  // set while a change is to be reported
    DidStopSelector animationStopSelector_;
    std::intptr_t animationContext_ = 0;
    // The group running now; the stop of any other (a replaced one) is not ours to act on.
    std::shared_ptr<const anim::Animation> runningGroup_;
    float groupFrom_ = 0.0f;
    long long groupStart_ = 0;  // monotonic microseconds
};
