/*
 * Offers the ways of sharing, writes the message for the chosen one and makes the screen that
 * sends it. The sheet's titles and the lookup of a clicked button both come from one ordered list
 * of modes, so an index means the same in both while the settings and the mail set-up stay as they
 * were. The setters repair the UTF-8 of text, title and chapter, which the counting and cutting of
 * the message rely on. The screen is filled with its message when it is made, so those values and
 * the position must be set before.
 */
#include "FVShareTextHelper.h"

#include <glib.h>

#include <vector>

#include "FVBook.h"
#include "FVFacebookStatusComposerController.h"
#include "FVLibrary.h"
#include "FVShareSettings.h"
#include "FVShareTextMailComposerController.h"
#include "FVURLAdditions.h"
#include "FVWebBrowserController.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/net/URL.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/MailComposeViewController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace {

// The modes of the sheet's buttons, in the order they are shown.
std::vector<int> shownModes() {
    std::vector<int> modes;
    if (FVShareTextHelper::facebookConfigured()) modes.push_back(FVShareTextHelper::ModeFacebook);
    modes.push_back(FVShareTextHelper::ModeTwitter);
    if (FVShareTextHelper::canSendMail()) modes.push_back(FVShareTextHelper::ModeMail);
    return modes;
}

std::size_t length(const std::string& text) { return core::utf16Length(text); }

// The text's first code points within `units` UTF-16 units: an end that falls inside a
// surrogate pair moves back before the pair, so no half character is left.
std::string prefixWithinUnits(const std::string& text, std::size_t units) {
    std::size_t used = 0, byte = 0;
    while (byte < text.size()) {
        const auto lead = static_cast<unsigned char>(text[byte]);
        // The lead byte gives the length of the sequence. A stray continuation byte, or a sequence
        // cut off by the end of the text, counts as one byte, so the loop moves on and stays
        // inside the text.
        std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (byte + bytes > text.size()) bytes = 1;
        // Only four-byte sequences need a surrogate pair. With 3 units and two such characters,
        // the first uses 2, the second would make 4, and the cut falls after the first.
        const std::size_t width = bytes == 4 ? 2 : 1;
        if (used + width > units) break;
        used += width;
        byte += bytes;
    }
    return text.substr(0, byte);
}

// Valid text is returned as it is. For other text GLib allocates a repaired copy, which has to be
// freed here once it is in the string.
std::string validText(const std::string& text) {
    if (g_utf8_validate_len(text.data(), text.size(), nullptr)) return text;
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

}  // namespace

void FVShareTextHelper::setText(const std::string& text) { text_ = validText(text); }

void FVShareTextHelper::setBookTitle(const std::string& title) { bookTitle_ = validText(title); }

void FVShareTextHelper::setChapterName(const std::string& name) { chapterName_ = validText(name); }

bool FVShareTextHelper::facebookConfigured() {
    return !FVShareSettings::text("facebookRESTAddress").empty() && !FVShareSettings::text("facebookWebAddress").empty();
}

bool FVShareTextHelper::canSendMail() { return ui::MailComposeViewController::canSendMail(); }

void FVShareTextHelper::setCanSendMailForTesting(std::optional<bool> canSend) {
    ui::MailComposeViewController::setCanSendMailForTesting(canSend);
}

std::shared_ptr<ui::ActionSheet> FVShareTextHelper::shareTextModeActionSheet() {
    std::vector<std::string> titles;
    for (int mode : shownModes())
        titles.push_back(core::L(mode == ModeFacebook ? "Facebook" : mode == ModeTwitter ? "Twitter" : "Mail"));
    return ui::ActionSheet::make(core::L("Share With:"), nullptr, core::L("Cancel"), std::nullopt, std::move(titles));
}

// The index is looked up in a freshly built list. Without Facebook but with mail, 0 is Twitter and
// 1 is Mail, while 2 (Cancel) and a negative index fall outside and give ModeNone.
int FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(int index) {
    const auto modes = shownModes();
    return index >= 0 && index < static_cast<int>(modes.size()) ? modes[index] : ModeNone;
}

// The parts compete for the room in a fixed order: the status or the bare title, then the tag,
// then the chapter, each added only if it still fits. The text itself is never shortened to make
// room for them.
std::string FVShareTextHelper::messageForMode(int mode) const {
    const std::size_t limit = mode == ModeTwitter ? kTwitterLimit : kDefaultLimit;
    const std::size_t textLength = length(text_);
    // One unit is kept for the ellipsis: 150 units of text for Twitter become at most 139 and the
    // ellipsis, 140 in all. Title, tag and chapter are left out.
    if (textLength > limit) return prefixWithinUnits(text_, limit - 1) + "\u2026";

    // Signed, because the separator can take it below zero: 139 units of text under a limit of 140
    // leave 1, then -1, and the text goes alone. With 100 units of text, 38 are left.
    long room = static_cast<long>(limit - textLength);
    if (!text_.empty()) room -= 2;  // for ": "
    if (room <= 0) return text_;
    const auto fits = [&](std::size_t units) { return static_cast<long>(units) <= room; };

    std::string message;
    if (!bookTitle_.empty()) {
        const auto phrase = [&](const char* format) { return core::fillPlaceholders(core::L(format), {bookTitle_}); };
        std::string status;
        // The position is told only when there is no passage and it is known; a quoted passage
        // says just "Reading".
        if (!text_.empty() || bookPosition_ < 0) {
            status = phrase("Reading %@");
        } else if (bookPosition_ < 0.01) {
            status = phrase("Starting %@");
        } else {
            // The number is written in the C locale and put in place like the title.
            const std::string pattern = core::replaceAll(core::L("%.0f%% through %@"), "%.0f", "%@");
            status = core::fillPlaceholders(pattern, {core::formatDouble(bookPosition_ * 100, "%.0f"), bookTitle_});
            // A percentage status that is too long gives way to the plain one, which is then
            // tested again below.
            if (!fits(length(status))) status = phrase("Reading %@");
        }

        if (!fits(length(status))) {
            // When no status fits, the bare title may, without tag or chapter; failing that, the
            // message is the text alone.
            if (fits(length(bookTitle_))) message = bookTitle_;
        } else {
            message = status;
            // With no account or store page to name, the tag names the program alone.
            const std::string store = FVShareSettings::baseAddress("storeLinkAddress");
            const std::string named = mode == ModeTwitter ? FVShareSettings::text("twitterAccountName")
                                      : store.empty()     ? std::string()
                                                          : store + "/apps/Folivo";
            std::string tag = named.empty() ? core::L(" using Folivo") : core::L(" using ") + named;
            // A long account name or store address gives way to the program's name. If that is too
            // long as well, the tag is dropped, and the chapter is still tried on its own.
            if (!fits(length(message) + length(tag))) tag = core::L(" using Folivo");
            if (fits(length(message) + length(tag))) message += tag;
            if (!chapterName_.empty()) {
                const std::string piece = ". " + core::fillPlaceholders(core::L("\u201c%@\u201d"), {chapterName_});
                if (fits(length(message) + length(piece))) message += piece;
            }
        }
    }
    if (!message.empty()) {
        // The ": " needs no test, as its two units were taken off the room at the start; the full
        // stop was not counted and is tested.
        if (!text_.empty())
            message += ": ";
        else if (fits(length(message) + 1))
            message += ".";
    }
    return message + text_;
}

std::string FVShareTextHelper::twitterShareURLForMessage(const std::string& message) {
    // Every reserved character is escaped: "&", "#" and "+" belong to the message.
    return FVShareSettings::baseAddress("twitterShareAddress") + "/home?status=" +
           FVURLAdditions::stringByAddingPercentEscapes(message);
}

// Each call makes a new screen. The mail composer is returned bare, the other two inside a
// navigation controller. The result can be null, for an unknown mode or without a valid share page
// address, so the caller has to test it before presenting.
std::shared_ptr<ui::ViewController> FVShareTextHelper::viewControllerToShareTextInMode(
    int mode, const std::shared_ptr<FVBook>& book, DismissAction dismissAction) {
    switch (mode) {
        case ModeMail: {
            auto composer = std::make_shared<FVShareTextMailComposerController>();
            composer->setDismissAction(std::move(dismissAction));
            composer->setMessageBody(messageForMode(ModeMail));
            // The book is optional: without a library, a book or a plain file at its path, the
            // mail is made without an attachment.
            if (FVLibrary* library = FVLibrary::sharedLibrary(); library && book) {
                const std::string path = library->pathForBook(*book, false);
                if (!path.empty() && core::Paths::exists(path) && !core::Paths::isDirectory(path))
                    composer->setAttachment(path, library->mimeTypeForBook(*book, nullptr),
                                            library->suggestedFileNameForBook(*book));
            }
            composer->setSubject(!bookTitle_.empty() ? bookTitle_
                                 : !text_.empty()    ? core::L("Book excerpt")
                                                     : core::L("Reading with Folivo"));
            return composer;
        }
        case ModeTwitter: {
            auto url = net::URL::withString(twitterShareURLForMessage(messageForMode(ModeTwitter)));
            if (!url) return nullptr;  // no share page configured
            auto browser = std::make_shared<FVWebBrowserController>(*url);
            auto nav = std::make_shared<ui::NavigationController>(browser);
            auto done = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done);
            // The button is its own sender; it does not own itself through its action.
            std::weak_ptr<ui::BarButtonItem> weakDone = done;
            done->setAction([weakDone, dismissAction] {
                if (auto button = weakDone.lock(); button && dismissAction) dismissAction(button.get());
            });
            browser->navigationItem().setHidesBackButton(true);
            browser->navigationItem().setLeftBarButtonItem(done);
            return nav;
        }
        case ModeFacebook: {
            auto composer = std::make_shared<FVFacebookStatusComposerController>();
            composer->setDismissAction(std::move(dismissAction));
            composer->setMessage(messageForMode(ModeFacebook));
            return std::make_shared<ui::NavigationController>(composer);
        }
        default:
            return nullptr;
    }
}
