#pragma once
// The Facebook status composer: signs in first (once; the session is kept across runs), then
// lets the user edit the status and post it. When the account lacks the status permission a
// second dialog asks for it, and the post goes out once it is granted. While posting, an
// overlay covers the text. Errors are alerts and keep what was typed. Its screen is the
// interface file of its class name, built in code. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "facebook/FBDialog.h"
#include "facebook/FBRequestDelegate.h"
#include "facebook/FBSessionDelegate.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

class FBLoginDialog;
class FBPermissionDialog;
class FBRequest;
class FBSession;

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
class Label;
}  // namespace ui

class FVFacebookStatusComposerController : public ui::ViewController,
                                           public FBSessionDelegate,
                                           public FBDialogDelegate,
                                           public FBRequestDelegate,
                                           public ui::TextViewDelegate {
public:
    static constexpr const char* InterfaceName = "FVFacebookStatusComposerController";
    static constexpr const char* ApplicationKey = "5e0c7a19d4b2f8e63a1c9d07b4e2f5a8";
    static constexpr const char* ApplicationSecret = "c81f4d2a97e0b63f5d18a4c2e97b0f36";

    FVFacebookStatusComposerController();
    ~FVFacebookStatusComposerController() override;

    void setMessage(const std::string& message);
    std::string message() const;
    // Sent with the composer when it is done.
    void setDismissAction(std::function<void(const void* sender)> action) { dismissAction_ = std::move(action); }

    void postAction();
    void cancelAction();
    bool isPosting() const { return posting_; }
    FBSession& session() const { return *session_; }
    // The dialogs it showed, while they are up.
    const std::shared_ptr<FBLoginDialog>& loginDialog() const { return loginDialog_; }
    const std::shared_ptr<FBPermissionDialog>& permissionDialog() const { return permissionDialog_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void sessionDidLogin(FBSession&, std::uint64_t uid) override;
    void sessionDidNotLogin(FBSession&) override;
    void sessionDidLogout(FBSession&) override;
    void dialogDidSucceed(FBDialog& dialog) override;
    void dialogDidCancel(FBDialog& dialog) override;
    void dialogDidFailWithError(FBDialog& dialog, const core::Error& error) override;
    void requestLoading(FBRequest&) override;
    void requestDidLoad(FBRequest&, const core::Value& result) override;
    void requestDidFailWithError(FBRequest&, const core::Error& error) override;
    void requestWasCancelled(FBRequest&) override;
    void textViewDidChange(ui::TextView&) override { updateControls(); }

    // The outlets of the interface file.
    std::shared_ptr<ui::Label> statusLabel;
    std::shared_ptr<ui::TextView> textView;
    std::shared_ptr<ui::View> overlayView;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator;
    std::shared_ptr<ui::BarButtonItem> postButton;

private:
    void startEditing();
    void updateControls();
    void showOverlay();
    void removeOverlay();
    void stopPosting();
    void dismiss();

    std::unique_ptr<FBSession> session_;
    std::string message_;
    std::function<void(const void*)> dismissAction_;
    bool posting_ = false;
    bool dismissed_ = false;
    std::shared_ptr<FBRequest> request_;
    std::shared_ptr<FBLoginDialog> loginDialog_;
    std::shared_ptr<FBPermissionDialog> permissionDialog_;
    std::shared_ptr<core::Timer> selectionTimer_;
    std::shared_ptr<FVFacebookStatusComposerController*> alive_;
};
