// The reading screen's detail panels: what a held press on a passage or a picture opens,
// and what the passage panel's Define and Annotate hand back.
#include <glib.h>

#include <algorithm>

#include "FVBookController.h"

#include "FVBookControls.h"
#include "FVBookInput.h"
#include "FVBookOpening.h"
#include "FVBookPanels.h"
#include "FVImageDetailView.h"
#include "FVStringAdditions.h"
#include "FVTextDetailView.h"
#include "platform/core/Bundle.h"

namespace {

bool isWhiteSpaceOrPunctuation(gunichar c) {
    return g_unichar_isspace(c) || g_unichar_type(c) == G_UNICODE_SPACE_SEPARATOR ||
           FVStringAdditions::isPunctuation(c);
}

}  // namespace

// Trims white space and punctuation from both ends and keeps what stands between words: "  New
// York " gives "New York". Entities are replaced first, so that trimming sees the characters they
// stand for. Text with nothing else in it gives an empty string.
std::string FVBookController::wordToDefine(const std::string& text) {
    std::string word = FVStringAdditions::stringByReplacingCommonEntities(text);
    // The GLib stepping calls below do not check their input and could run past the end of
    // malformed UTF-8, so such text gives an empty word.
    if (!g_utf8_validate(word.c_str(), static_cast<gssize>(word.size()), nullptr)) return {};
    const char* begin = word.c_str();
    const char* end = begin + word.size();
    while (begin < end && isWhiteSpaceOrPunctuation(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
    // end points one past the last kept character. g_utf8_prev_char() knows no lower limit; end >
    // begin guarantees that there is a character to step back to.
    while (end > begin) {
        const char* last = g_utf8_prev_char(end);
        if (!isWhiteSpaceOrPunctuation(g_utf8_get_char(last))) break;
        end = last;
    }
    return std::string(begin, end);
}

// From here on the controller only passes calls to panels_, which also holds the open panel that
// detailView() returns.
void FVBookController::presentDetailView(const std::shared_ptr<ui::View>& panel, std::function<void()> didStop) {
    panels_->presentDetailView(panel, didStop);
}

void FVBookController::dismissDetailViewAction() { panels_->dismissDetailViewAction(); }

void FVBookController::dismissDetailViewAnimated(bool animated) { panels_->dismissDetailViewAnimated(animated); }

void FVBookController::displayTextAtPoint(ui::Point point, const std::any& token) {
    panels_->displayTextAtPoint(point, token);
}

void FVBookController::displayImageAtPoint(ui::Point point, const std::any& token) {
    panels_->displayImageAtPoint(point, token);
}

void FVBookController::textDetailViewDefineText(FVTextDetailView& view, const std::string& text) {
    panels_->textDetailViewDefineText(view, text);
}

void FVBookController::textDetailViewAnnotateRange(FVTextDetailView& panel, core::Range range) {
    panels_->textDetailViewAnnotateRange(panel, range);
}

void FVBookController::setBookCoverToImageDetailViewImage(FVImageDetailView& panel) {
    panels_->setBookCoverToImageDetailViewImage(panel);
}
