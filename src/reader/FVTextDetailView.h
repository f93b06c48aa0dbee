#pragma once
// The passage panel: the paragraph around a held point in the reader's own typeface, colours
// and margins, laid out word by word (or, for text that cannot be, in a web page), with the
// touched word selected and the commands Define, Annotate and Share. Made from the interface
// file "FVTextDetailView" for one showing; the reading screen closes it through the dismiss
// action. Main thread only.
#include <any>
#include <functional>
#include <memory>
#include <string>

#include "FVTextDetailViewDelegate.h"
#include "FVTextViewDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/View.h"

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class SegmentedControl;
class Toolbar;
class WebView;
}  // namespace ui
class FVTextView;

class FVTextDetailView : public ui::View, public FVTextViewDelegate {
public:
    static constexpr const char* InterfaceName = "FVTextDetailView";
    static constexpr double kFadeDuration = 0.2;
    static constexpr double kDeselectDelay = 0.2;
    static constexpr double kAllSelectedMenuDelay = 0.5;
    enum TextCommand { Define = 0, Annotate = 1, Share = 2 };

    // The panel of the interface file (its first object), awake; null when the file is missing.
    static std::shared_ptr<FVTextDetailView> loadFromInterface();

    explicit FVTextDetailView(const ui::Rect& frame = {});
    ~FVTextDetailView() override;

    // The interface file has made the outlets: titles, styling and the idiom's toolbar.
    void awakeFromNib();

    // The range and the token as the page view hands them out (a range not found has the
    // location FVBookNotFound; core::NotFound counts as not found too).
    void setText(const std::string& text, bool leftToRight, core::Range selectedRange, std::any token);
    const std::string& text() const;
    const std::any& token() const { return token_; }
    // The reading screen calls it once the panel has appeared.
    void displayMenuControllerForSelectedRange();

    void setDismissTargetAction(std::function<void(FVTextDetailView&)> action) { dismiss_ = std::move(action); }
    void dismissAction();
    // Not retained.
    void setDelegate(FVTextDetailViewDelegate* delegate) { delegate_ = delegate; }
    FVTextDetailViewDelegate* delegate() const { return delegate_; }
    int orientation() const { return orientation_; }
    void setOrientation(int orientation) { orientation_ = orientation; }

    void textControlAction();
    void shareControlAction();
    void deselectTextControl();
    void deselectShareControl();
    // The fallback page's answer to a script ("" when it gives none).
    std::string js(const std::string& script);

    static bool shouldAutorotateToInterfaceOrientation(int orientation);

    // Text view delegate.
    int textViewOrientation(FVTextView&) override { return orientation_; }
    void textViewSelectedRangeDidChange(FVTextView& view, core::Range range) override;

    void styleTextView();

    // Outlets, made by the interface file.
    std::shared_ptr<FVTextView> textView;
    std::shared_ptr<ui::WebView> webView;
    std::shared_ptr<ui::ActivityIndicatorView> loadView;
    std::shared_ptr<ui::Toolbar> toolbar;
    std::shared_ptr<ui::SegmentedControl> textControl;
    std::shared_ptr<ui::SegmentedControl> shareControl;
    std::shared_ptr<ui::BarButtonItem> stopButton;

    // The values of the fallback page, in the template's order (for tests).
    std::vector<core::Value> templateValues() const;
    // The base address the fallback page gets: the resources folder for a texture, else none.
    std::string templateBaseURL() const;

private:
    void loadHTML();
    void webViewDidFinishLoad();
    void fadeIn(ui::View& view);
    void afterDelay(double seconds, std::shared_ptr<core::Timer>& slot, std::function<void(FVTextDetailView&)> fn);
    std::string selectedTextInTextView() const;
    core::Range selectedRangeInWebView();

    std::any token_;
    FVTextDetailViewDelegate* delegate_ = nullptr;
    std::function<void(FVTextDetailView&)> dismiss_;
    bool displayMenu_ = false;
    int orientation_ = 1;
    std::string webText_;
    std::shared_ptr<core::Timer> menuTimer_, textDeselectTimer_, shareDeselectTimer_;
};
