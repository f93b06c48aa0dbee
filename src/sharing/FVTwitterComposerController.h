#pragma once
// A composer that posts a short-message status itself, signed in with the user's name and
// password (kept in the keychain for the status address). The "Tweet" button is there once
// both are filled, and works while the message has 1 to 140 characters and nothing is being
// sent. An error keeps the message. Nothing in the program shows it yet. Main thread only.
#include <functional>
#include <memory>
#include <string>

#include "platform/core/NotificationCenter.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace ui {
class ActivityIndicatorView;
class Label;
class TextField;
}  // namespace ui

class FVTwitterComposerController : public ui::ViewController,
                                    public net::URLConnectionDelegate,
                                    public ui::TextViewDelegate {
public:
    static constexpr const char* InterfaceName = "FVTwitterComposerController";
    static constexpr int kMaximumLength = 140;

    FVTwitterComposerController();
    ~FVTwitterComposerController() override;

    void setMessage(const std::string& message);
    std::string message() const;
    // The address statuses go to: "twitterStatusAddress" with "/statuses/update.xml".
    static std::string statusUpdateAddress();
    void setDismissAction(std::function<void(const void* sender)> action) { dismissAction_ = std::move(action); }

    void postAction();
    void cancelAction();
    bool isPosting() const { return connection_ != nullptr; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    void connectionDidReceiveResponse(net::URLConnection& connection, const net::URLResponse& response) override;
    void connectionDidFailWithError(net::URLConnection& connection, const core::Error& error) override;
    void textViewDidChange(ui::TextView&) override { updateControls(); }

    // The outlets of the interface file.
    std::shared_ptr<ui::TextField> userField;
    std::shared_ptr<ui::TextField> passwordField;
    std::shared_ptr<ui::Label> charactersLabel;
    std::shared_ptr<ui::TextView> messageView;
    std::shared_ptr<ui::View> overlayView;
    std::shared_ptr<ui::ActivityIndicatorView> activityIndicator;

private:
    void updateControls();
    void showOverlay();
    void removeOverlay();
    void finishWithAlert(const std::string& title, const std::string& message);

    std::string message_;
    std::function<void(const void*)> dismissAction_;
    std::shared_ptr<net::URLConnection> connection_;
    std::shared_ptr<ui::BarButtonItem> tweetButton_;
    core::ObserverToken textFieldObservation_;
    std::shared_ptr<core::Timer> selectionTimer_;
    std::shared_ptr<FVTwitterComposerController*> alive_;
};
