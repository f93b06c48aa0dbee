/*
 * Declares a form that serves one challenge at a time and can be used again. authenticateChallenge
 * fills it and stores the source, the actions answer that source, and prepareForReuse empties it
 * for the next round. The controls are made when the view loads, so their accessors give null
 * before that. Methods that read the fields directly, such as submitAction and
 * updateSubmitControl, rely on a loaded form.
 */
#pragma once
// The user-and-secret form of the credential prompt: a toolbar with Cancel and Submit
// and the title, the prompt (red after a failed attempt) with a button that shows the
// reason, the user and password fields and a "remember" switch. Submit is offered only
// while the needed fields are filled. Its interface file is
// "FVModalAuthenticationCredentialSourceBasicController" ("-iPad" on a tablet).
#include <memory>
#include <string>

#include "FVModalAuthenticationCredentialSourceController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/ViewController.h"

// It is at once the screen, the form that the credential source talks to and the delegate of its
// own text fields; viewController() returns the same object as a screen.
class FVModalAuthenticationCredentialSourceBasicController : public ui::ViewController,
                                                             public FVModalAuthenticationCredentialSourceController,
                                                             public ui::TextFieldDelegate {
public:
    static constexpr const char* InterfaceName = "FVModalAuthenticationCredentialSourceBasicController";
    // The vertical gap between rows; positionContent uses it both for the total height and for
    // stepping down, and the two must agree for the content to be centred.
    static constexpr double RowSpacing = 10.0;

    FVModalAuthenticationCredentialSourceBasicController();
    ~FVModalAuthenticationCredentialSourceBasicController() override;

    // "-iPad" appended on a tablet.
    static std::string interfaceName();

    FVModalAuthenticationCredentialSourceController* authenticateChallenge(
        const std::shared_ptr<FVAuthenticationChallenge>& challenge, FVModalAuthenticationCredentialSource& source,
        const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) override;
    void prepareForReuse() override;
    ui::ViewController& viewController() override { return *this; }

    void submitAction();
    void cancelAction();
    void reasonAction();
    bool textFieldShouldReturn(ui::TextField& field) override;
    void textDidChange();
    // Offers or withdraws Submit according to the text now in the fields; needed after any change
    // to them that no observer reports.
    void updateSubmitControl();
    void positionContent();

    void loadView() override;
    void viewDidLoad() override;
    void didRotateFromInterfaceOrientation(int fromOrientation);

    // The outlets (tests drive them).
    const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::BarButtonItem>& submitControl() const { return submitControl_; }
    const std::shared_ptr<ui::BarButtonItem>& cancelControl() const { return cancelControl_; }
    const std::shared_ptr<ui::Label>& promptLabel() const { return promptLabel_; }
    const std::shared_ptr<ui::Button>& reasonControl() const { return reasonControl_; }
    const std::shared_ptr<ui::TextField>& userField() const { return userField_; }
    const std::shared_ptr<ui::TextField>& passField() const { return passField_; }
    const std::shared_ptr<ui::Label>& rememberLabel() const { return rememberLabel_; }
    const std::shared_ptr<ui::Switch>& rememberControl() const { return rememberControl_; }
    const std::string& reason() const { return reason_; }

private:
    static void registerInterfaces();
    static void buildInterface(FVModalAuthenticationCredentialSourceBasicController& owner);

    // Not owned. Set by authenticateChallenge and null when no challenge is being answered, which
    // turns Submit and Cancel into no-ops.
    FVModalAuthenticationCredentialSource* source_ = nullptr;
    // The text already chosen between the general and the failed reason, ready for the alert.
    std::string reason_;
    // Taken from the latest challenge; prepareForReuse leaves it, as the next challenge overwrites
    // it.
    int secretHash_ = 0;

    std::shared_ptr<ui::Toolbar> toolbar_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::BarButtonItem> submitControl_;
    std::shared_ptr<ui::BarButtonItem> cancelControl_;
    // Sits between Cancel and Submit and pushes Submit to the far end of the toolbar.
    std::shared_ptr<ui::BarButtonItem> flexibleSpace_;
    std::shared_ptr<ui::Label> promptLabel_;
    std::shared_ptr<ui::Button> reasonControl_;
    std::shared_ptr<ui::TextField> userField_;
    std::shared_ptr<ui::TextField> passField_;
    std::shared_ptr<ui::Label> rememberLabel_;
    std::shared_ptr<ui::Switch> rememberControl_;

    // Held only while a challenge is shown. Their callbacks point at this controller, so they must
    // not outlast it.
    core::ObserverToken userFieldObserver_;
    core::ObserverToken passFieldObserver_;
};
