#pragma once
// One topic of the feedback community on a page made from the bundle's "DC_topic" template:
// its text, author and dates, a me-too link, and comment links under the replies. Community
// text is shown, never run: the page's markup scripts are off, and only a link the user clicks
// in the page may act. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class DCTopicViewController : public ui::ViewController,
                              public ui::ActionSheetDelegate,
                              public ui::AlertViewDelegate {
public:
    static constexpr const char* InterfaceName = "DCTopicView";
    // Defaults key: false opens outside links in the browser without asking first.
    static constexpr const char* WarningKey = "showWarningBeforeJumpToSafari";
    static constexpr double kMeTooTimeout = 15.0;

    explicit DCTopicViewController(core::Value topicDictionary = {});
    ~DCTopicViewController() override;

    const core::Value& topicDictionary() const { return topic_; }
    void setTopicDictionary(core::Value topic) { topic_ = std::move(topic); }
    const std::shared_ptr<ui::WebView>& webView() const { return webView_; }
    const std::optional<std::string>& lastURL() const { return lastURL_; }

    // The page anew from the template and the topic (every appearance does this).
    void reloadPage();
    // The HTML of the page for a topic, with "::imagePath::" made from imagePath.
    static std::string pageHTML(const core::Value& topic, const std::string& imagePath);
    // "1 person likes this idea" and the like; empty for styles without a me-too.
    static std::string meTooText(const core::Value& topic);
    // A topic field as shown: text as it is, whole numbers without decimals, else "".
    static std::string fieldText(const core::Value& value);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The navigation bar's Action button.
    void action();
    const std::shared_ptr<ui::ActionSheet>& actionSheet() const { return sheet_; }
    void actionSheetClickedButtonAtIndex(ui::ActionSheet&, int index) override;
    void alertViewClickedButtonAtIndex(ui::AlertView&, int index) override;

    // The link policy of the page (the web view asks before every load).
    bool shouldStartLoad(const ui::WebNavigationAction& action);

private:
    static void buildInterface(DCTopicViewController& owner);
    void replyAction();
    void emailLinkAction();
    void browserAction();
    void presentComposer(std::optional<int> replyId);
    void meToo();
    bool isRESTHostAddress(const std::string& url) const;

    core::Value topic_;
    std::shared_ptr<ui::WebView> webView_;
    std::optional<std::string> lastURL_;
    std::shared_ptr<ui::ActionSheet> sheet_;
    std::shared_ptr<ui::AlertView> alert_;
    std::string resourceToken_;
};
