/*
 * Signs a session in through Facebook's login page. The page answers with an address carrying a
 * token, which a request, sent directly or through the session's proxy, exchanges for the
 * session's key, user id and expiry. That reply starts the session and ends the dialog; a failed
 * request ends it with the error. At most one exchange is held at a time, and closing the dialog
 * drops it.
 */
#include "FBLoginDialog.h"

#include <glib.h>

#include "FBRequest.h"
#include "FBSession.h"
#include "platform/core/Strings.h"
#include "platform/ui/WebView.h"

FBLoginDialog::FBLoginDialog(FBSession* session) : FBDialog(session) {}

FBLoginDialog::~FBLoginDialog() {
    if (getSessionRequest_) {
        // The delegate is cleared before cancelling so that the request cannot call into a dialog
        // being destroyed.
        getSessionRequest_->setDelegate(nullptr);
        getSessionRequest_->cancel();
    }
}

void FBLoginDialog::load() { loadLoginPage(); }

void FBLoginDialog::loadLoginPage() {
    loadURL(FBSession::webAddress() + "/login.php", std::string("GET"),
            {{"fbconnect", "1"},
             {"connect_display", "touch"},
             {"api_key", session() ? session()->apiKey() : std::string()},
             {"next", "fbconnect://success"}},
            {});
}

std::optional<std::string> FBLoginDialog::tokenFromURL(const std::string& url) {
    const auto query = url.find('?');
    if (query == std::string::npos) return std::nullopt;
    const auto at = url.find("auth_token=", query);
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + 11;
    const auto end = url.find('&', start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Unlike the base, this does not end the dialog: it stays up until the request answers.
void FBLoginDialog::dialogDidSucceedWithURL(const std::string& url) {
    auto token = tokenFromURL(url);
    if (!token || !session()) return;
    FBRequest::Parameters params{{"auth_token", *token}};
    if (!session()->apiSecret()) params["generate_session_secret"] = "1";
    if (getSessionRequest_) getSessionRequest_->setDelegate(nullptr);
    getSessionRequest_ = FBRequest::requestWithSession(session(), this);
    if (session()->getSessionProxy())
        getSessionRequest_->post(*session()->getSessionProxy(), params);
    else
        getSessionRequest_->call(FBRequest::GetSessionMethod, params);
}

void FBLoginDialog::requestDidLoad(FBRequest&, const core::Value& result) {
    auto field = [&](const char* name) -> std::string {
        if (!result.isDictionary()) return {};
        const auto& d = result.dictionary();
        auto it = d.find(name);
        return it != d.end() && it->second.isString() ? it->second.string() : std::string();
    };
    // The user id is 64 bits and the expiry a count of seconds: neither goes through a float.
    const std::string uidText = field("uid");
    const std::uint64_t uid = g_ascii_strtoull(uidText.c_str(), nullptr, 10);
    const std::string expiresText = field("expires");
    // Missing or unreadable text becomes 0, which begin receives below as no expiry.
    const double expires = core::parseDouble(expiresText).value_or(0);
    // Moving the request out keeps it alive while its own callback runs, and leaves
    // dialogWillDisappear nothing to cancel.
    auto request = std::move(getSessionRequest_);
    if (FBSession* s = session()) {
        const std::string secret = field("secret");
        s->begin(uid, field("session_key"), secret.empty() ? std::nullopt : std::optional<std::string>(secret),
                 expires > 0 ? std::optional<double>(expires) : std::nullopt);
        // The session starts before the dismissal because dialogWillDisappear cancels the login of
        // a session that is not connected.
        s->resume();
    }
    dismissWithSuccess(true, true);
}

void FBLoginDialog::requestDidFailWithError(FBRequest&, const core::Error& error) {
    auto request = std::move(getSessionRequest_);
    dismissWithError(error, true);
}

void FBLoginDialog::dialogWillDisappear() {
    // The try covers pages that have no "email" field.
    if (webView()) webView()->evaluateScriptWithoutWaiting("try { email.blur(); } catch (e) {}");
    if (auto request = std::move(getSessionRequest_)) {
        request->setDelegate(nullptr);
        request->cancel();
    }
    if (session() && !session()->isConnected()) session()->cancelLogin();
}
