#pragma once
// A spinning activity indicator (GtkSpinner) in one of the platform's styles.
#include "platform/ui/View.h"

namespace ui {

// The platform's numbering.
enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // Hidden while stopped (on by default).
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);

    Size sizeThatFits(const Size& size) const override;

private:
    ActivityIndicatorViewStyle style_;
    bool hidesWhenStopped_ = true;
};

}  // namespace ui
