#pragma once
// Shares a passage or the reading status. Placeholder until the mail, short-message and
// Facebook sharing screens exist: the mode sheet is real, no share screen is made yet.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ActionSheet.h"
#include "platform/ui/ViewController.h"

class FVBook;

class FVShareTextHelper {
public:
    // The share modes.
    enum Mode { ModeNone = 0, ModeMail = 1, ModeTwitter = 2, ModeFacebook = 3 };

    // "Share With:" with "Facebook", "Twitter", "Mail" when mail can be sent, and "Cancel" last.
    // The caller sets the delegate and shows it.
    static std::shared_ptr<ui::ActionSheet> shareTextModeActionSheet();
    // The mode of a button of that sheet: 0 Facebook, 1 Twitter, 2 Mail (when mail can be
    // sent); anything else is no sharing.
    static int shareTextModeForClickedActionSheetButtonAtIndex(int index);
    // Mail can be sent when xdg-email is installed and some program takes mailto links.
    static bool canSendMail();
    static void setCanSendMailForTesting(std::optional<bool> canSend);

    void setText(std::string text) { text_ = std::move(text); }
    const std::string& text() const { return text_; }
    void setBookTitle(std::string title) { bookTitle_ = std::move(title); }
    const std::string& bookTitle() const { return bookTitle_; }
    void setChapterName(std::string name) { chapterName_ = std::move(name); }
    void setBookPosition(double position) { bookPosition_ = position; }

    // The screen that shares in the mode, presented modally by the caller, who dismisses it in
    // dismissAction. None yet for any mode.
    std::shared_ptr<ui::ViewController> viewControllerToShareTextInMode(int mode, const std::shared_ptr<FVBook>& book,
                                                                        std::function<void()> dismissAction);

private:
    std::string text_;
    std::string bookTitle_;
    std::string chapterName_;
    double bookPosition_ = 0.0;
};
