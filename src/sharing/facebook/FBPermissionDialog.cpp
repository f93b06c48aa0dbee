/*
 * Opens the prompt page for permission_, which has to be set before load(). Most answers of
 * success close the dialog, but "offline_access" goes on to the sign-in page, whose own answer
 * FBLoginDialog handles.
 */
#include "FBPermissionDialog.h"

#include "FBSession.h"

namespace {
constexpr const char* kOfflineAccess = "offline_access";
}

FBPermissionDialog::FBPermissionDialog(FBSession* session) : FBLoginDialog(session) {}

FBPermissionDialog::~FBPermissionDialog() {
    if (redirectTimer_) redirectTimer_->invalidate();
}

void FBPermissionDialog::load() {
    loadURL(FBSession::webAddress() + "/connect/prompt_permission.php", std::string("GET"),
            {{"display", "touch"},
             {"api_key", session() ? session()->apiKey() : std::string()},
             {"session_key", session() ? session()->sessionKey().value_or("") : std::string()},
             {"ext_perm", permission_},
             {"next", "fbconnect:success"},
             {"cancel", "fbconnect:cancel"}},
            {});
}

void FBPermissionDialog::dialogDidSucceedWithURL(const std::string& url) {
    if (permission_ != kOfflineAccess) {
        dismissWithSuccess(true, true);
        return;
    }
    if (url == "fbconnect:success") {
        // A lasting session comes from signing in anew.
        auto alive = aliveToken();
        // The sign-in page loads from a timer, after this handler has returned. The alive token is
        // checked first, so a dialog gone by then is not touched.
        redirectTimer_ = core::Timer::scheduled(0.01, false, [this, alive](core::Timer&) {
            if (auto self = alive.lock(); self && *self) loadLoginPage();
        });
        return;
    }
    FBLoginDialog::dialogDidSucceedWithURL(url);
}
