#pragma once
// Shares a passage or what the reader is reading: the "Share With:" sheet, the message for
// each way of sharing (under that service's length limit) and the screen that shares it: the
// mail composer with the book attached, the short-message service's share page in the
// program's browser, or the Facebook status composer. The caller presents the screen and
// closes it when the screen sends the dismiss action. Main thread only.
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
    // The longest message of the short-message service, and of every other way.
    static constexpr std::size_t kTwitterLimit = 140;
    static constexpr std::size_t kDefaultLimit = 1024;

    // Sent when the shared screen is done, with the sender: the composer, or the browser's
    // Done button.
    using DismissAction = std::function<void(const void* sender)>;

    // "Share With:" with "Facebook" (while its service is configured), "Twitter", "Mail" when
    // mail can be sent, and "Cancel" last. The caller sets the delegate and shows it.
    static std::shared_ptr<ui::ActionSheet> shareTextModeActionSheet();
    // The mode of a button of that sheet, in the order the buttons are shown; anything else
    // (Cancel) is no sharing.
    static int shareTextModeForClickedActionSheetButtonAtIndex(int index);
    // Whether Facebook is offered: its REST and web addresses are both configured.
    static bool facebookConfigured();
    // Mail can be sent when xdg-email is installed and some program takes mailto links.
    static bool canSendMail();
    static void setCanSendMailForTesting(std::optional<bool> canSend);

    // Bytes that are not UTF-8 (a book's metadata may hold any) are kept as U+FFFD, so every
    // message is valid text that counts as it shows.
    void setText(const std::string& text);
    const std::string& text() const { return text_; }
    void setBookTitle(const std::string& title);
    const std::string& bookTitle() const { return bookTitle_; }
    void setChapterName(const std::string& name);
    const std::string& chapterName() const { return chapterName_; }
    // The reading position as a share of the whole book, 0 to 1; negative: not known.
    void setBookPosition(double position) { bookPosition_ = position; }
    double bookPosition() const { return bookPosition_; }

    // The message for a mode, counted in UTF-16 units against the mode's limit.
    std::string messageForMode(int mode) const;

    // The screen that shares in the mode (mail, the short-message page or Facebook), or none
    // for any other mode. The caller presents it and closes it when dismissAction arrives.
    std::shared_ptr<ui::ViewController> viewControllerToShareTextInMode(int mode, const std::shared_ptr<FVBook>& book,
                                                                        DismissAction dismissAction);
    // The same for a caller that does not need the sender.
    std::shared_ptr<ui::ViewController> viewControllerToShareTextInMode(int mode, const std::shared_ptr<FVBook>& book,
                                                                        std::function<void()> dismissAction) {
        return viewControllerToShareTextInMode(mode, book, DismissAction([action = std::move(dismissAction)](
                                                                             const void*) {
                                                   if (action) action();
                                               }));
    }

    // The address of the short-message share page for a message.
    static std::string twitterShareURLForMessage(const std::string& message);

private:
    std::string text_;
    std::string bookTitle_;
    std::string chapterName_;
    double bookPosition_ = -1.0;
};
