#pragma once
// The sign-in page in a dialog: its answer "fbconnect://success?auth_token=..." is exchanged
// for a session through "facebook.auth.getSession", which then begins and resumes. Closed or
// failed while nobody is signed in, the session tells its listeners the login did not happen.
#include <memory>

#include "FBDialog.h"
#include "FBRequestDelegate.h"

class FBRequest;

class FBLoginDialog : public FBDialog, public FBRequestDelegate {
public:
    explicit FBLoginDialog(FBSession* session = nullptr);
    ~FBLoginDialog() override;

    // The token of a success address: after "auth_token=", up to the next "&".
    static std::optional<std::string> tokenFromURL(const std::string& url);
    const std::shared_ptr<FBRequest>& pendingRequest() const { return getSessionRequest_; }

    void requestDidLoad(FBRequest& request, const core::Value& result) override;
    void requestDidFailWithError(FBRequest& request, const core::Error& error) override;

protected:
    void load() override;
    void loadLoginPage();
    void dialogDidSucceedWithURL(const std::string& url) override;
    void dialogWillDisappear() override;

private:
    std::shared_ptr<FBRequest> getSessionRequest_;
};
