#pragma once
// A button that signs in to Facebook, or signs out when a session is connected. Its picture
// follows the session, the style and whether it is pressed, and a screen reader hears
// "Connect to Facebook" or "Disconnect from Facebook". Nothing in the program shows one yet.
// The session is not owned: it outlives the button. Main thread only.
#include <memory>
#include <string>

#include "FBSessionDelegate.h"
#include "platform/ui/Control.h"

class FBSession;
class FBLoginDialog;

namespace ui {
class ImageView;
}

class FBLoginButton : public ui::Control, public FBSessionDelegate {
public:
    enum Style { StyleNormal = 0, StyleWide = 1 };

    // An empty frame takes the picture's size.
    explicit FBLoginButton(const ui::Rect& frame = {});
    ~FBLoginButton() override;

    Style style() const { return style_; }
    void setStyle(Style style);
    FBSession* session() const { return session_; }
    // The button listens to its session, and to no other.
    void setSession(FBSession* session);

    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The bundle name of the picture shown now ("" when the style has none).
    std::string imageName() const;
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    const std::shared_ptr<FBLoginDialog>& loginDialog() const { return loginDialog_; }

    ui::Size sizeThatFits(const ui::Size& size) const override;

    void sessionDidLogin(FBSession&, std::uint64_t uid) override { updateImage(); }
    void sessionDidLogout(FBSession&) override { updateImage(); }

private:
    void touchUpInside();
    void updateImage();

    Style style_ = StyleNormal;
    FBSession* session_ = nullptr;
    bool highlighted_ = false;
    std::string accessibilityLabel_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<FBLoginDialog> loginDialog_;
};
