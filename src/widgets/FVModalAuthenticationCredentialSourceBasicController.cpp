/*
 * Builds and runs a login form that asks for a user name and a secret on behalf of a modal
 * credential source. loadView registers the builders and has buildInterface create the controls;
 * authenticateChallenge then fills them from a basic challenge and keeps the source that waits for
 * the answer. Typing reaches updateSubmitControl through two text observers, while Submit, Cancel
 * and Return hand the source a credential or null. positionContent works out the frames by hand
 * and runs again on layout and rotation. prepareForReuse drops the observers, the typed text and
 * the source, after which the actions do nothing until the next challenge.
 */
#include "FVModalAuthenticationCredentialSourceBasicController.h"

#include <cairo.h>

#include <cmath>
#include <mutex>

#include "FVBasicAuthenticationChallenge.h"
#include "FVBasicAuthenticationCredential.h"
#include "FVDeviceAdditions.h"
#include "FVModalAuthenticationCredentialSource.h"
#include "FVScreenAdditions.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/Interface.h"

namespace {

constexpr gfx::Color kFailedPromptColor = gfx::Color::rgba(0.8, 0.0, 0.0);

// A small "i" in a ring, drawn: the button that shows why a login is asked for.
gfx::Image informationMark() {
    constexpr int kSide = 22;
    gfx::BitmapContext context(kSide, kSide);
    cairo_t* cr = context.cairo();
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_set_line_width(cr, 1.6);
    // The ring's radius is 11 - 1.5 = 9.5; half of the 1.6 line adds 0.8, so it reaches 10.3 from
    // the centre and is not cut off by the 22-wide bitmap.
    cairo_arc(cr, kSide / 2.0, kSide / 2.0, kSide / 2.0 - 1.5, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The dot spans 5 to 8 vertically and the stem below it 9.5 to 17, which leaves a gap of 1.5
    // between them. Stroke and fill both clear cairo's path, so each shape starts afresh.
    cairo_arc(cr, kSide / 2.0, 6.5, 1.5, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, kSide / 2.0 - 1.2, 9.5, 2.4, 7.5);
    cairo_fill(cr);
    return context.takeImage();
}
// A minimum: positionContent uses a greater height when the password field asks for one.
constexpr double kFieldHeight = 34.0;

// The form's view lays its content out again whenever its size changes (the window
// was resized or turned).
class FormView : public ui::View {
public:
    // The owner is held by reference, so the controller has to outlive any layout of this view.
    explicit FormView(FVModalAuthenticationCredentialSourceBasicController& owner) : owner_(owner) {}
    void layoutSubviews() override { owner_.positionContent(); }

private:
    FVModalAuthenticationCredentialSourceBasicController& owner_;
};

bool isPortrait(int orientation) {
    return orientation == ui::DeviceOrientationPortrait || orientation == ui::DeviceOrientationPortraitUpsideDown;
}

}  // namespace

FVModalAuthenticationCredentialSourceBasicController::FVModalAuthenticationCredentialSourceBasicController() = default;

// The fields are shared and may outlive the controller, and their delegate is a pointer to it.
// Clearing it here keeps a remaining field from calling a destroyed object.
FVModalAuthenticationCredentialSourceBasicController::~FVModalAuthenticationCredentialSourceBasicController() {
    if (userField_) userField_->setDelegate(nullptr);
    if (passField_) passField_->setDelegate(nullptr);
}

std::string FVModalAuthenticationCredentialSourceBasicController::interfaceName() {
    return FVDeviceAdditions::isiPad() ? std::string(InterfaceName) + "-iPad" : std::string(InterfaceName);
}

// Called from every loadView; the once flag makes the later calls do nothing.
void FVModalAuthenticationCredentialSourceBasicController::registerInterfaces() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The tablet's file and the phone's build the same form; the layout differs in
        // positionContent only.
        for (const std::string name : {std::string(InterfaceName), std::string(InterfaceName) + "-iPad"})
            ui::registerInterface<FVModalAuthenticationCredentialSourceBasicController>(name, &buildInterface);
    });
}

void FVModalAuthenticationCredentialSourceBasicController::buildInterface(
    FVModalAuthenticationCredentialSourceBasicController& o) {
    auto view = std::make_shared<FormView>(o);
    // A starting size only. The flexible masks let the view follow its container, and
    // positionContent reads the real bounds.
    view->setFrame({{0, 0}, {768, 1024}});
    view->setBackgroundColor(gfx::Color::white(0.94));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);

    o.toolbar_ = std::make_shared<ui::Toolbar>(ui::Rect{0, 0, 768, ui::Toolbar::kHeight});
    o.toolbar_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    view->addSubview(o.toolbar_);
    o.titleLabel_ = std::make_shared<ui::Label>();
    o.titleLabel_->setBold(true);
    o.titleLabel_->setTextColor(gfx::Color::white());
    o.titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    // The title lies over the toolbar as a later sibling, so it must let touches through to the
    // buttons beneath it.
    o.titleLabel_->setUserInteractionEnabled(false);
    view->addSubview(o.titleLabel_);

    // The button actions hold the controller by reference, and the controller in turn holds the
    // buttons; a button kept elsewhere must not fire after the controller is gone.
    o.cancelControl_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [&o] { o.cancelAction(); });
    o.submitControl_ = ui::BarButtonItem::withTitle("Submit", ui::BarButtonItemStyle::Done, [&o] { o.submitAction(); });
    o.flexibleSpace_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace);

    o.promptLabel_ = std::make_shared<ui::Label>();
    o.promptLabel_->setNumberOfLines(0);
    o.promptLabel_->setTextAlignment(ui::TextAlignment::Center);
    view->addSubview(o.promptLabel_);
    o.reasonControl_ = std::make_shared<ui::Button>(ui::Rect{}, ui::ButtonType::Custom);
    // The reason is behind an information mark, which no one reads as part of the prompt.
    o.reasonControl_->setImage(informationMark());
    o.reasonControl_->addAction([&o] { o.reasonAction(); });
    view->addSubview(o.reasonControl_);

    o.userField_ = std::make_shared<ui::TextField>();
    // The delegate brings the Return key to textFieldShouldReturn. Changes to the text come by
    // notification instead, through the observers that authenticateChallenge adds.
    o.userField_->setDelegate(&o);
    view->addSubview(o.userField_);
    o.passField_ = std::make_shared<ui::TextField>();
    o.passField_->setDelegate(&o);
    view->addSubview(o.passField_);

    o.rememberLabel_ = std::make_shared<ui::Label>();
    o.rememberLabel_->setTextColor(gfx::Color::white(0.25));
    view->addSubview(o.rememberLabel_);
    o.rememberControl_ = std::make_shared<ui::Switch>();
    view->addSubview(o.rememberControl_);

    o.setView(view);
}

// When no interface can be loaded, the base class supplies a plain view and the controls stay
// null, a case viewDidLoad tests for.
void FVModalAuthenticationCredentialSourceBasicController::loadView() {
    registerInterfaces();
    if (!ui::loadInterface(interfaceName(), *this)) ui::ViewController::loadView();
}

void FVModalAuthenticationCredentialSourceBasicController::viewDidLoad() {
    if (submitControl_) submitControl_->setTitle(core::L("Submit"));
    // The toolbar starts with Cancel alone, the same single item that updateSubmitControl shows
    // while a needed field is empty.
    if (toolbar_ && cancelControl_) toolbar_->setItems({cancelControl_});
}

// Takes only a basic challenge; a null one or one of another kind returns null before the form or
// source_ is touched. The source is kept as a plain pointer, so it must stay alive until
// prepareForReuse clears it.
FVModalAuthenticationCredentialSourceController* FVModalAuthenticationCredentialSourceBasicController::authenticateChallenge(
    const std::shared_ptr<FVAuthenticationChallenge>& challenge, FVModalAuthenticationCredentialSource& source,
    const std::shared_ptr<FVAuthenticationCredential>& proposedCredential, bool remember) {
    auto basic = std::dynamic_pointer_cast<FVBasicAuthenticationChallenge>(challenge);
    if (!basic) return nullptr;
    source_ = &source;
    // Asking for the view loads it if need be. This has to come first, because the lines below use
    // the controls without testing for null.
    view();

    titleLabel_->setText(basic->title().empty() ? core::L("Authenticate") : basic->title());
    // Kept for submitAction, which decides by it whether to hash the secret.
    secretHash_ = basic->secretHash();

    const bool failedShown = basic->hasFailed() && !basic->failedPrompt().empty();
    if (failedShown) {
        promptLabel_->setText(basic->failedPrompt());
        promptLabel_->setTextColor(kFailedPromptColor);
    } else {
        promptLabel_->setText(basic->prompt());
        // The form is reused, so the colour has to be set back after an earlier challenge turned
        // the prompt red. The remember label supplies the normal grey.
        promptLabel_->setTextColor(rememberLabel_->textColor());
    }
    promptLabel_->setHidden(basic->prompt().empty());

    // A failed attempt without a failed reason of its own falls back to the general reason.
    reason_ = failedShown && !basic->failedReason().empty() ? basic->failedReason() : basic->reason();
    // The mark is placed beside the prompt, so it is hidden along with it, and also when there is
    // no reason to show.
    reasonControl_->setHidden(promptLabel_->isHidden() || reason_.empty());

    rememberControl_->setOn(remember);
    rememberControl_->setHidden(!basic->hasRememberInput());
    rememberLabel_->setHidden(!basic->hasRememberInput());

    auto proposed = std::dynamic_pointer_cast<FVBasicAuthenticationCredential>(proposedCredential);
    auto keyboardFor = [](const FVBasicAuthenticationChallengeInput& input) {
        return input.numeric() ? ui::KeyboardType::NumberPad : ui::KeyboardType::Default;
    };
    if (const auto& input = basic->userInput()) {
        userField_->setHidden(false);
        const std::string user = proposed ? proposed->user().value_or("") : std::string();
        // The placeholder user stands for no real name and is shown as an empty field. With the
        // field empty, Submit is withheld until something is typed.
        userField_->setText(user == FVModalAuthenticationCredentialSource::PlaceholderUser ? std::string() : user);
        userField_->setPlaceholder(input->prompt());
        userField_->setKeyboardType(keyboardFor(*input));
    } else {
        userField_->setHidden(true);
        // Cleared as well as hidden, so that no name from an earlier challenge stays in the field.
        userField_->setText("");
    }
    const std::string secret = proposed ? proposed->secret().value_or("") : std::string();
    passField_->setText(secret == FVModalAuthenticationCredentialSource::PlaceholderPassword ? std::string() : secret);
    if (const auto& input = basic->secretInput()) {
        passField_->setSecureTextEntry(input->isPassword());
        passField_->setPlaceholder(input->prompt());
        passField_->setKeyboardType(keyboardFor(*input));
    } else {
        // The password field is shown even when the challenge describes no secret input; it then
        // hides what is typed and has no placeholder.
        passField_->setSecureTextEntry(true);
        passField_->setPlaceholder("");
        passField_->setKeyboardType(ui::KeyboardType::Default);
    }

    rememberLabel_->setText(core::L("Remember Info:"));

    positionContent();
    // The fields were filled before the observers exist, so the toolbar is brought up to date by
    // hand. A proposed credential that fills both fields offers Submit at once.
    updateSubmitControl();
    if (!userField_->isHidden())
        userField_->becomeFirstResponder();
    else
        passField_->becomeFirstResponder();
    auto& center = core::NotificationCenter::defaultCenter();
    // Each observer is tied to one field, so typing in other text fields does not call back here.
    // The callbacks capture this, and prepareForReuse resets both tokens.
    userFieldObserver_ = center.addObserver(ui::TextField::TextDidChangeNotification,
                                            static_cast<const void*>(userField_.get()),
                                            [this](const core::Notification&) { textDidChange(); });
    passFieldObserver_ = center.addObserver(ui::TextField::TextDidChangeNotification,
                                            static_cast<const void*>(passField_.get()),
                                            [this](const core::Notification&) { textDidChange(); });
    return this;
}

void FVModalAuthenticationCredentialSourceBasicController::textDidChange() { updateSubmitControl(); }

void FVModalAuthenticationCredentialSourceBasicController::updateSubmitControl() {
    if (!toolbar_) return;
    // A hidden user field does not count, but the password is needed in either case: a user name
    // alone shows only Cancel.
    const bool ready = (userField_->isHidden() || !userField_->text().empty()) && !passField_->text().empty();
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    if (ready)
        items = {cancelControl_, flexibleSpace_, submitControl_};
    else
        items = {cancelControl_};
    // The list has either one item or three, so comparing sizes tells whether the state changed.
    // Without the test, every keystroke would set the items again with animation.
    if (items.size() != toolbar_->items().size()) toolbar_->setItems(std::move(items), true);
}

// Return follows the same rule as the Submit button: while a needed field is empty it sends
// nothing and answers false.
bool FVModalAuthenticationCredentialSourceBasicController::textFieldShouldReturn(ui::TextField&) {
    if ((!userField_->isHidden() && userField_->text().empty()) || passField_->text().empty()) return false;
    submitAction();
    return true;
}

void FVModalAuthenticationCredentialSourceBasicController::submitAction() {
    // source_ is null before the first challenge and after prepareForReuse, so a late tap or
    // Return sends nothing.
    if (!source_) return;
    std::string secret = passField_->text();
    // Only a challenge that asked for SecretHashMD5 gets the digest in place of the text; for
    // other values the secret goes out as typed.
    if (secretHash_ == FVAuthenticationChallenge::SecretHashMD5) secret = FVStringAdditions::md5(secret);
    std::shared_ptr<FVAuthenticationCredential> credential;
    // The hidden user field marks a challenge for a secret alone, so the credential is made
    // without a user.
    if (userField_->isHidden())
        credential = FVBasicAuthenticationCredential::withSecret(secret);
    else
        credential = std::make_shared<FVBasicAuthenticationCredential>(userField_->text(), secret);
    auto* source = source_;
    source->authenticateWithCredential(credential, rememberControl_->isOn());
}

void FVModalAuthenticationCredentialSourceBasicController::cancelAction() {
    if (!source_) return;
    auto* source = source_;
    // A null credential tells the source that the user gave up; the remember switch is ignored.
    source->authenticateWithCredential(nullptr, false);
}

void FVModalAuthenticationCredentialSourceBasicController::reasonAction() {
    ui::AlertView::make("", reason_, nullptr, core::L("OK"))->show();
}

void FVModalAuthenticationCredentialSourceBasicController::positionContent() {
    // view() would load a view that is not there yet, so a layout that arrives before loading is
    // done has to stop here.
    if (!isViewLoaded() || !toolbar_) return;
    const auto& v = view();
    const double width = v->bounds().width();
    const double height = v->bounds().height();
    const bool tablet = FVDeviceAdditions::isiPad();
    const int orientation = interfaceOrientation();
    // An unknown orientation is laid out as portrait, with the fields one above the other.
    const bool portrait = isPortrait(orientation) || orientation == ui::DeviceOrientationUnknown;
    // A tablet view 768 wide gets fields of 768 - 300 = 468, a phone view 320 wide fields of 300.
    const double margin = tablet ? 150.0 : 10.0;
    const double toolbarHeight = toolbar_->frame().height();

    toolbar_->setFrame({0, 0, width, toolbarHeight});
    const ui::Size titleSize = titleLabel_->sizeThatFits({width, toolbarHeight});
    // Keeps 120 points free on each side for the toolbar's buttons. At a width of 320 the title
    // gets at most 80, from 120 to 200; below 240 it gets none.
    const double titleWidth = std::min(titleSize.width, std::max(0.0, width - 2 * 120.0));
    titleLabel_->setFrame({std::floor(width / 2) - std::floor(titleWidth / 2), 0, titleWidth, toolbarHeight});

    // Both fields take the height of the password field, so they line up when side by side.
    const double fieldHeight = std::max(kFieldHeight, passField_->sizeThatFits({width, 0}).height);
    const ui::Size promptSize = promptLabel_->sizeThatFits({std::max(0.0, width - 2 * margin), 0});
    const ui::Size switchSize = rememberControl_->sizeThatFits({});

    // Adds up the height of the rows for centring. The password row is always there; other rows
    // bring their own height and one RowSpacing.
    double content = fieldHeight;
    if (!promptLabel_->isHidden()) content += promptSize.height + RowSpacing;
    if (!rememberControl_->isHidden()) content += switchSize.height + RowSpacing;
    if (portrait && !userField_->isHidden()) content += fieldHeight + RowSpacing;

    // Centres the rows between toolbar and keyboard. With a height of 460, a toolbar of 44, a
    // keyboard of 216 and content of 78, the space left is 122, so the first row starts at 44 + 61
    // = 105.
    double y = toolbarHeight +
               std::floor((height - toolbarHeight - FVScreenAdditions::keyboardHeightForOrientation(orientation) - content) / 2);
    if (!promptLabel_->isHidden()) {
        promptLabel_->setFrame({std::floor(width / 2) - std::floor(promptSize.width / 2), y, promptSize.width, promptSize.height});
        const ui::Size reasonSize = reasonControl_->sizeThatFits({});
        // Placed 6 points right of the prompt and centred on its height, so the prompt's frame
        // must be set first.
        reasonControl_->setFrame({promptLabel_->frame().maxX() + 6, y + std::floor((promptSize.height - reasonSize.height) / 2),
                                  reasonSize.width, reasonSize.height});
        y += promptSize.height + RowSpacing;
    }
    const double fieldWidth = std::max(0.0, width - 2 * margin);
    // A phone on its side has little height above the keyboard, so the two fields share a row. At
    // a width of 480, half is 240 and each field is 240 - 15 - 10 = 215 wide, with a gap of 20
    // between them.
    if (!tablet && !portrait && !userField_->isHidden()) {
        const double half = std::floor(width / 2);
        const double w = half - 1.5 * margin - margin;
        userField_->setFrame({margin, y, w, fieldHeight});
        passField_->setFrame({half + margin / 2, y, w, fieldHeight});
        y += fieldHeight + RowSpacing;
    } else {
        if (!userField_->isHidden()) {
            userField_->setFrame({margin, y, fieldWidth, fieldHeight});
            y += fieldHeight + RowSpacing;
        }
        passField_->setFrame({margin, y, fieldWidth, fieldHeight});
        y += fieldHeight + RowSpacing;
    }
    const ui::Size labelSize = rememberLabel_->sizeThatFits({fieldWidth, 0});
    // The label is centred on the switch's height: a switch of 27 and a label of 21 put it 3
    // points lower. The switch ends at the right edge of a full-width field.
    rememberLabel_->setFrame({margin, y + std::floor((switchSize.height - labelSize.height) / 2), labelSize.width,
                              labelSize.height});
    rememberControl_->setFrame({margin + fieldWidth - switchSize.width, y, switchSize.width, switchSize.height});
}

// Orientation decides both the keyboard's height and whether the fields share a row, so the frames
// are worked out again.
void FVModalAuthenticationCredentialSourceBasicController::didRotateFromInterfaceOrientation(int) { positionContent(); }

void FVModalAuthenticationCredentialSourceBasicController::prepareForReuse() {
    // The observers go first, so that clearing the fields below does not call updateSubmitControl.
    // The fields are tested because the view may never have been loaded.
    userFieldObserver_.reset();
    passFieldObserver_.reset();
    if (userField_) {
        userField_->resignFirstResponder();
        userField_->setText("");
    }
    if (passField_) {
        passField_->resignFirstResponder();
        passField_->setText("");
    }
    reason_.clear();
    // From here submitAction and cancelAction return at once, and the old source is no longer
    // needed by this form.
    source_ = nullptr;
}
