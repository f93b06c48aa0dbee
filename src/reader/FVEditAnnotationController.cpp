/*
 * Shows one note of a book and lets the user write, change, delete, share or jump to it. The
 * constructors settle the mode, loadView and viewDidLoad build the text view and the toolbar, and
 * updateControls picks the navigation buttons to suit the mode and the text. Starting to type in a
 * note that was only shown switches it to editing. Save, cancel, jump and delete each record their
 * outcome in members first and then go through dismissAction, whose callback receives the
 * controller and can read them.
 */
#include "FVEditAnnotationController.h"

#include <mutex>

#include "FVActionSheetAdditions.h"
#include "FVAnnotation.h"
#include "FVBook.h"
#include "FVDeviceAdditions.h"
#include "FVLibrary.h"
#include "FVScreenAdditions.h"
#include "FVShareTextHelper.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
constexpr double kNoteFontSize = 17.0;
}  // namespace

// A null annotation means a new note, which shows in the title and later makes saveAction create
// instead of update. A mode that is neither ModeEdit nor ModeJump leaves both flags false: the
// note is shown with a Delete button.
FVEditAnnotationController::FVEditAnnotationController(std::shared_ptr<FVAnnotation> annotation,
                                                       std::shared_ptr<FVBook> book, std::string location,
                                                       std::string note, double bookPosition, double readPosition,
                                                       int mode)
    : annotation_(std::move(annotation)),
      book_(std::move(book)),
      location_(std::move(location)),
      note_(std::move(note)),
      bookPosition_(bookPosition),
      readPosition_(readPosition),
      editMode_(mode == ModeEdit),
      jumpMode_(mode == ModeJump) {
    if (!annotation_)
        setTitle(core::L("Add Annotation"));
    else
        setTitle(core::L(editMode_ ? "Edit Annotation" : "Annotation"));
    setHidesBottomBarWhenPushed(true);
}

FVEditAnnotationController::FVEditAnnotationController(std::shared_ptr<FVBook> book, std::string location,
                                                       std::string note, double bookPosition, double readPosition)
    : FVEditAnnotationController(nullptr, std::move(book), std::move(location), std::move(note), bookPosition,
                                 readPosition, ModeEdit) {}

// The annotation is copied, not moved, into the first argument: the others read it too, and the
// order in which arguments are evaluated is not fixed.
FVEditAnnotationController::FVEditAnnotationController(std::shared_ptr<FVAnnotation> annotation,
                                                       std::shared_ptr<FVBook> book, double readPosition, int mode)
    : FVEditAnnotationController(annotation, std::move(book), annotation ? annotation->location() : std::string(),
                                 annotation ? annotation->note() : std::string(),
                                 annotation ? annotation->bookPosition() : 0.0, readPosition, mode) {}

// The text view and the sheet are shared objects and may outlive the controller, so neither may
// keep it as its delegate.
FVEditAnnotationController::~FVEditAnnotationController() {
    if (textView_) textView_->setDelegate(nullptr);
    if (shareSheet_) shareSheet_->setDelegate(nullptr);
}

void FVEditAnnotationController::buildInterface(FVEditAnnotationController& o) {
    auto view = std::make_shared<ui::View>(ui::Screen::mainBounds());
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::white());
    o.textView_ = std::make_shared<ui::TextView>(view->bounds());
    o.textView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    o.textView_->setFontSize(kNoteFontSize);
    o.textView_->setAutocapitalizationType(ui::TextAutocapitalizationType::Sentences);
    view->addSubview(o.textView_);
    // Each control is a one-segment button in the toolbar: a press runs its action and lets go.
    auto button = [&o](const char* title, void (FVEditAnnotationController::*action)()) {
        auto control = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{title, title},
                                                               ui::Rect{0, 0, 100, 30});
        // The action is stored in the control itself, so a strong pointer would form a cycle and
        // the control would never be freed.
        std::weak_ptr<ui::SegmentedControl> weakControl = control;
        control->addAction(
            [&o, weakControl, action] {
                auto c = weakControl.lock();
                if (!c || c->selectedSegmentIndex() == ui::SegmentedControl::NoSegment) return;
                // The segment is let go before the action runs, as the action may close this
                // screen. Should letting go raise the event again, the check above finds no
                // segment and stops there.
                c->setSelectedSegmentIndex(ui::SegmentedControl::NoSegment);
                (o.*action)();
            },
            ui::ControlEventValueChanged);
        return control;
    };
    o.jumpControl_ = button("Go", &FVEditAnnotationController::jumpAction);
    o.deleteControl_ = button("Delete", &FVEditAnnotationController::deleteAction);
    o.setView(view);
}

// The builder is registered once for the whole program. If loading fails, the base class makes a
// plain view and textView_ stays null, which is why the other methods check it.
void FVEditAnnotationController::loadView() {
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVEditAnnotationController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVEditAnnotationController::viewDidLoad() {
    if (!textView_) return;
    textView_->setText(note_);
    // The delegate is set after the text, so that filling in the note cannot count as typing and
    // start edit mode.
    textView_->setDelegate(this);
    updateControls();
    if (editMode_) return;
    std::vector<std::shared_ptr<ui::BarButtonItem>> items;
    items.push_back(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace));
    // The buttons are made with two segments of the same title and are cut down to a single one
    // here, which then gets its translated title.
    for (const auto& control : {jumpControl_, deleteControl_}) {
        while (control->numberOfSegments() > 1) control->removeSegmentAtIndex(control->numberOfSegments() - 1);
        control->setTitle(core::L(control == jumpControl_ ? "Go" : "Delete"), 0);
    }
    // Only one of the two is shown, between two flexible spaces that keep it in the middle: Go in
    // jump mode, otherwise Delete.
    items.push_back(ui::BarButtonItem::withCustomView(jumpMode_ ? jumpControl_ : deleteControl_));
    items.push_back(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace));
    setToolbarItems(std::move(items));
}

void FVEditAnnotationController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    if (editMode_ && textView_) textView_->becomeFirstResponder();
    positionContent();
}

void FVEditAnnotationController::viewDidAppear(bool) {
    // Pushed onto a panel, the note is not in a window before the push ends: it takes the focus
    // once it shows.
    if (editMode_ && textView_ && !textView_->isFirstResponder()) textView_->becomeFirstResponder();
}

// The text is kept in note_ before the focus goes, so that saving, sharing or a later viewDidLoad
// can still use it.
void FVEditAnnotationController::viewWillDisappear(bool) {
    if (!textView_) return;
    note_ = textView_->text();
    textView_->resignFirstResponder();
}

bool FVEditAnnotationController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return FVViewControllerAdditions::shouldAutorotateToInterfaceOrientation(orientation);
}

// Gives the text view the room that is left. The toolbar is hidden while editing, and away from
// the iPad the keyboard's height is taken off: a view 480 high with a keyboard of 216 leaves 264.
// A keyboard taller than the view gives 0, not a negative height.
void FVEditAnnotationController::positionContent() {
    if (auto* nav = navigationController()) nav->setToolbarHidden(editMode_, true);
    if (!textView_) return;
    double height = view()->bounds().height();
    if (editMode_ && !FVDeviceAdditions::isiPad())
        height -= FVScreenAdditions::keyboardHeightForOrientation(interfaceOrientation());
    ui::Rect frame = view()->bounds();
    frame.size.height = std::max(0.0, height);
    textView_->setFrame(frame);
}

// Changes only the flag and the title; callers follow it with updateControls and positionContent
// to bring the screen in line. A new note keeps its Add Annotation title.
void FVEditAnnotationController::enterEditMode() {
    if (editMode_) return;
    editMode_ = true;
    if (annotation_) setTitle(core::L("Edit Annotation"));
}

void FVEditAnnotationController::textViewDidBeginEditing(ui::TextView&) {
    enterEditMode();
    updateControls();
    positionContent();
}

// Losing the focus does not leave edit mode, so Save and Cancel stay and the toolbar stays hidden.
void FVEditAnnotationController::textViewDidEndEditing(ui::TextView&) {
    updateControls();
    positionContent();
}

void FVEditAnnotationController::textViewDidChange(ui::TextView&) {
    // Typing is editing, also when the text view had the focus before the editor was shown.
    if (!editMode_) {
        enterEditMode();
        updateControls();
        positionContent();
        return;
    }
    updateControls();
}

// Compares the target as well as the action's name, so a Cancel button put there by another
// controller does not count as this one's.
bool FVEditAnnotationController::isOwnCancel(const std::shared_ptr<ui::BarButtonItem>& item) const {
    return item && item->actionName() == ui::BarButtonItem::ActionName{this, "cancelAction:"};
}

// Runs on each change of the text, so in edit mode it replaces a button only when it is not the
// right one already. A left button from elsewhere is remembered in cancelControl_ before this
// controller's Cancel takes its place.
void FVEditAnnotationController::updateControls() {
    ui::NavigationItem& item = navigationItem();
    const bool phone = !FVDeviceAdditions::isiPad();
    if (editMode_) {
        if (!cancelControl_ && item.leftBarButtonItem() && !isOwnCancel(item.leftBarButtonItem()))
            cancelControl_ = item.leftBarButtonItem();
        // Save has its Cancel beside it, whatever the screen: a note can be left unchanged.
        if (!isOwnCancel(item.leftBarButtonItem()))
            item.setLeftBarButtonItem(ui::BarButtonItem::withSystemItem(
                ui::BarButtonSystemItem::Cancel, {this, "cancelAction:"}, [this] { cancelAction(); }));
        const std::string text = textView_ ? textView_->text() : note_;
        // A note of nothing but whitespace has no Save button, matching saveAction, which refuses
        // such a text.
        if (FVStringAdditions::stringByTrimmingWhitespace(text).empty()) {
            item.setRightBarButtonItem(nullptr);
        } else {
            const ui::BarButtonItem::ActionName save{this, "saveAction:"};
            if (!item.rightBarButtonItem() || item.rightBarButtonItem()->actionName() != save)
                item.setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, save,
                                                                             [this] { saveAction(); }));
        }
        return;
    }
    if (cancelControl_) {
        item.setLeftBarButtonItem(std::move(cancelControl_));
        cancelControl_.reset();
    } else if (isOwnCancel(item.leftBarButtonItem())) {
        item.setLeftBarButtonItem(nullptr);
    }
    if (phone) {
        auto share = ui::BarButtonItem::withTitle(core::L("Share"), ui::BarButtonItemStyle::Bordered,
                                                  [this] { shareAction(); });
        item.setRightBarButtonItem(share);
    }
}

// The callback may drop the last reference to this controller, so a local one keeps it alive until
// the call returns. The controller has to be owned by a shared_ptr, or shared_from_this throws.
void FVEditAnnotationController::dismissAction() {
    auto keep = shared_from_this();
    if (dismiss_) dismiss_(*this);
}

// Stores the trimmed text, so spaces and line breaks around the note are lost. A blank text
// returns without closing the screen. A new note is kept in annotation_, so saving again would
// update it and not create a second one.
void FVEditAnnotationController::saveAction() {
    const std::string text = FVStringAdditions::stringByTrimmingWhitespace(textView_ ? textView_->text() : note_);
    if (text.empty()) return;
    note_ = text;
    if (FVLibrary* library = FVLibrary::sharedLibrary()) {
        if (annotation_) {
            library->updateAnnotation(*annotation_, text);
        } else if (book_) {
            annotation_ = library->createAnnotationWithLocation(location_, text, bookPosition_, readPosition_, *book_);
        }
        // Every saved note changes what the page marks: the page view holds its own copies.
        annotationsChanged_ = annotation_ != nullptr;
    }
    dismissAction();
}

// Leaves the library and annotationsChanged_ untouched, so the typed text is not stored.
void FVEditAnnotationController::cancelAction() { dismissAction(); }

void FVEditAnnotationController::jumpAction() {
    // Set before closing, because the dismiss callback is where the flag can be read.
    jump_ = true;
    dismissAction();
}

// Without an annotation there is nothing to delete and the screen just closes. The change is
// flagged only after the library has been asked to delete.
void FVEditAnnotationController::deleteAction() {
    if (annotation_)
        if (FVLibrary* library = FVLibrary::sharedLibrary()) {
            library->deleteAnnotation(*annotation_);
            annotationsChanged_ = true;
        }
    dismissAction();
}

// The sheet is kept in a member so that the destructor can detach itself from a sheet still open.
void FVEditAnnotationController::shareAction() {
    shareSheet_ = FVShareTextHelper::shareTextModeActionSheet();
    shareSheet_->setDelegate(this);
    FVActionSheetAdditions::showInViewController(*shareSheet_, this);
}

void FVEditAnnotationController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (&sheet == shareSheet_.get()) shareSheet_.reset();
    if (index == sheet.cancelButtonIndex()) return;
    FVShareTextHelper helper;
    if (book_) helper.setBookTitle(book_->title());
    // Shares the text as it stands in the text view, including changes not yet saved; note_ serves
    // only when there is no text view.
    helper.setText(textView_ ? textView_->text() : note_);
    const int mode = FVShareTextHelper::shareTextModeForClickedActionSheetButtonAtIndex(index);
    // The composer may finish after this controller has gone, so its callback holds a weak pointer
    // and then does nothing.
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    auto composer = helper.viewControllerToShareTextInMode(mode, book_, [weak] {
        if (auto self = weak.lock()) static_cast<FVEditAnnotationController&>(*self).dismissShareController();
    });
    // No composer for the chosen mode means there is nothing to present.
    if (!composer) return;
    if (auto* composerNav = dynamic_cast<ui::NavigationController*>(composer.get()))
        if (auto* nav = navigationController()) composerNav->navigationBar().setTintColor(nav->navigationBar().tintColor());
    if (FVDeviceAdditions::isiPad()) composer->setModalPresentationStyle(ui::ModalPresentationStyle::CurrentContext);
    shareController_ = composer;
    presentModalViewController(composer, true);
}

// The composer is dismissed only if a modal controller is still up; the reference to it is dropped
// either way.
void FVEditAnnotationController::dismissShareController() {
    if (modalViewController()) dismissModalViewControllerAnimated(true);
    shareController_.reset();
}
