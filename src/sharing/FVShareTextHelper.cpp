#include "FVShareTextHelper.h"

#include <gio/gio.h>
#include <glib.h>

#include "platform/core/Bundle.h"

namespace {
std::optional<bool>& canSendMailOverride() {
    static std::optional<bool> value;
    return value;
}
}  // namespace

bool FVShareTextHelper::canSendMail() {
    if (canSendMailOverride()) return *canSendMailOverride();
    gchar* program = g_find_program_in_path("xdg-email");
    const bool found = program != nullptr;
    g_free(program);
    if (!found) return false;
    GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
    if (!handler) return false;
    g_object_unref(handler);
    return true;
}

void FVShareTextHelper::setCanSendMailForTesting(std::optional<bool> canSend) { canSendMailOverride() = canSend; }

std::shared_ptr<ui::ActionSheet> FVShareTextHelper::shareTextModeActionSheet() {
    std::vector<std::string> modes{core::L("Facebook"), core::L("Twitter")};
    if (canSendMail()) modes.push_back(core::L("Mail"));
    return ui::ActionSheet::make(core::L("Share With:"), nullptr, core::L("Cancel"), std::nullopt, std::move(modes));
}

int FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(int index) {
    switch (index) {
        case 0: return ModeFacebook;
        case 1: return ModeTwitter;
        case 2: return canSendMail() ? ModeMail : ModeNone;
        default: return ModeNone;
    }
}

std::shared_ptr<ui::ViewController> FVShareTextHelper::viewControllerToShareTextInMode(int,
                                                                                       const std::shared_ptr<FVBook>&,
                                                                                       std::function<void()>) {
    return nullptr;
}
