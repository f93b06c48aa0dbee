/*
 * Runs a form that adds a book source or edits an existing one, with a name, an address and, for a
 * new source, a choice between catalog and web page. The constructors settle the starting values,
 * loadView builds the controls through a registered interface, and viewDidLoad fills them in.
 * While the form is on screen each text change runs updateControls, which offers Save when both
 * fields are acceptable. Saving writes to the shared library, and both Save and Cancel end by
 * calling the owner's dismiss callback. Typed text lives in the fields and is copied back to
 * members when the view disappears.
 */
#include "FVEditBookSourceController.h"

#include <algorithm>
#include <mutex>

#include "FVAlbumTableManager.h"
#include "FVDeviceAdditions.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"

namespace {

// The tablet's form background, and the phone's (its grouped-table colour).
constexpr gfx::Color kTabletBackground = gfx::Color::rgba(197.0 / 255.0, 204.0 / 255.0, 212.0 / 255.0);
constexpr gfx::Color kPhoneBackground = gfx::Color::rgba(0.84, 0.86, 0.9);
constexpr double kMargin = 20.0;
constexpr double kLabelWidth = 70.0;
constexpr double kRowHeight = 36.0;
constexpr double kRowGap = 12.0;
constexpr double kMaxFormWidth = 600.0;

// Lays the form out again whenever the screen's size changes.
class FormView : public ui::View {
public:
    // Holds a plain reference, so the view must not be laid out after its controller is gone.
    explicit FormView(FVEditBookSourceController& owner) : owner_(owner) {}
    void layoutSubviews() override { owner_.layoutContent(); }

private:
    FVEditBookSourceController& owner_;
};

}  // namespace

FVEditBookSourceController::FVEditBookSourceController(std::shared_ptr<FVBookSource> source, std::string name,
                                                       std::string location, int type)
    : source_(std::move(source)), name_(std::move(name)), location_(std::move(location)), type_(type) {
    // A null source is what marks the form as adding; viewDidLoad and saveAction branch on this
    // flag.
    new_ = source_ == nullptr;
    // Copied from the members, since the parameters were already moved from. These stay as the
    // baseline for hasUnsavedInput while name_ and location_ follow the typing.
    shownName_ = name_;
    shownLocation_ = location_;
    setTitle(core::L(new_ ? "Add Book Source" : "Edit Book Source"));
}

FVEditBookSourceController::FVEditBookSourceController(std::string name, std::string location)
    : FVEditBookSourceController(nullptr, std::move(name), std::move(location), FVBookSource::TypeCatalog) {}

// The pointer is copied, not moved, into the delegated call, because the other arguments read
// through it and their evaluation order is not fixed. A null source gives an empty form for a new
// catalog.
FVEditBookSourceController::FVEditBookSourceController(std::shared_ptr<FVBookSource> source)
    : FVEditBookSourceController(source, source ? source->name() : std::string(),
                                 source ? source->location() : std::string(),
                                 source ? source->type() : FVBookSource::TypeCatalog) {}

// The observer callbacks capture this, so their tokens are dropped before the other members are
// destroyed.
FVEditBookSourceController::~FVEditBookSourceController() { textObservers_.clear(); }

std::optional<net::URL> FVEditBookSourceController::validateURLString(const std::string& text) {
    // The same rule as a typed download address.
    return FVAlbumTableManager::validateURLString(text);
}

// Can be called on every loadView; the once flag keeps the builder from being registered twice.
void FVEditBookSourceController::registerInterface() {
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVEditBookSourceController>(InterfaceName, &buildInterface); });
}

void FVEditBookSourceController::buildInterface(FVEditBookSourceController& o) {
    auto view = std::make_shared<FormView>(o);
    view->setFrame({{0, 0}, {768, 1024}});
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    o.nameLabel_ = std::make_shared<ui::Label>();
    o.nameLabel_->setBold(true);
    view->addSubview(o.nameLabel_);
    o.nameField_ = std::make_shared<ui::TextField>();
    view->addSubview(o.nameField_);
    o.locationLabel_ = std::make_shared<ui::Label>();
    o.locationLabel_->setBold(true);
    view->addSubview(o.locationLabel_);
    o.locationField_ = std::make_shared<ui::TextField>();
    o.locationField_->setKeyboardType(ui::KeyboardType::URL);
    o.locationField_->setAutocorrection(false);
    view->addSubview(o.locationField_);
    o.typeControl_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{"OPDS Catalog", "Web Page"});
    o.typeControl_->addAction([&o] { o.typeControlAction(); }, ui::ControlEventValueChanged);
    view->addSubview(o.typeControl_);
    // Handed over last: layoutContent takes a set nameField_ to mean that all five controls exist.
    o.setView(view);
}

void FVEditBookSourceController::loadView() {
    registerInterface();
    // If the interface cannot be loaded, the base class supplies the view and the fields stay
    // null, which is why later methods test nameField_ first.
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

// Centres a form of limited width and stacks three rows. With bounds 768 wide, width is min(600,
// 728) = 600, left is 84, and the fields start at 166 and are 518 wide. The rows begin at y = 20,
// 68 and 128, the last with a double gap above it.
void FVEditBookSourceController::layoutContent() {
    if (!nameField_) return;
    const ui::Rect bounds = view()->bounds();
    const double width = std::min(kMaxFormWidth, bounds.size.width - 2 * kMargin);
    const double left = (bounds.size.width - width) / 2;
    const double fieldLeft = left + kLabelWidth + kRowGap;
    const double fieldWidth = std::max(0.0, width - kLabelWidth - kRowGap);
    double y = kMargin;
    nameLabel_->setFrame({left, y, kLabelWidth, kRowHeight});
    nameField_->setFrame({fieldLeft, y, fieldWidth, kRowHeight});
    y += kRowHeight + kRowGap;
    locationLabel_->setFrame({left, y, kLabelWidth, kRowHeight});
    locationField_->setFrame({fieldLeft, y, fieldWidth, kRowHeight});
    y += kRowHeight + 2 * kRowGap;
    // Lines up with the fields but stops at 320, so the two segments don't stretch across a wide
    // form.
    typeControl_->setFrame({fieldLeft, y, std::min(fieldWidth, 320.0), kRowHeight});
}

void FVEditBookSourceController::viewDidLoad() {
    view()->setBackgroundColor(FVDeviceAdditions::isiPad() ? kTabletBackground : kPhoneBackground);
    if (!nameField_) return;
    nameLabel_->setText(core::L("Name"));
    locationLabel_->setText(core::L("URL"));
    nameField_->setText(name_);
    locationField_->setText(location_);
    typeControl_->setTitle(core::L("OPDS Catalog"), 0);
    typeControl_->setTitle(core::L("Web Page"), 1);
    // An existing source keeps its type, so the control is hidden when editing and type_ stays as
    // the constructor set it.
    if (new_)
        typeControl_->setSelectedSegmentIndex(type_ != FVBookSource::TypeCatalog ? 1 : 0);
    else
        typeControl_->setHidden(true);
    updatePlaceholderText();
    layoutContent();
    updateControls();
}

void FVEditBookSourceController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
}

void FVEditBookSourceController::viewDidAppear(bool) {
    // Cleared first so that appearing again cannot leave two observers on one field.
    textObservers_.clear();
    auto& center = core::NotificationCenter::defaultCenter();
    for (const auto& field : {nameField_, locationField_})
        if (field)
            textObservers_.push_back(center.addObserver(ui::TextField::TextDidChangeNotification,
                                                        static_cast<const void*>(field.get()),
                                                        [this](const core::Notification&) { textDidChange(); }));
    if (nameField_) nameField_->becomeFirstResponder();
}

void FVEditBookSourceController::viewWillDisappear(bool) {
    textObservers_.clear();
    // A view made again later shows what was typed.
    if (nameField_) name_ = nameField_->text();
    if (locationField_) location_ = locationField_->text();
}

void FVEditBookSourceController::textDidChange() { updateControls(); }

// Compares with the values the form opened with, so text typed and then restored counts as
// unchanged. Before the view exists the stored values stand in for the fields.
bool FVEditBookSourceController::hasUnsavedInput() const {
    const std::string name = nameField_ ? nameField_->text() : name_;
    const std::string location = locationField_ ? locationField_->text() : location_;
    return name != shownName_ || location != shownLocation_;
}

void FVEditBookSourceController::updateControls() {
    if (!navigationItem().leftBarButtonItem())
        navigationItem().setLeftBarButtonItem(
            ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [this] { cancelAction(); }));
    if (!nameField_) return;
    // The library trims the name and refuses an empty one, so a blank name cannot be saved.
    const bool valid = !FVStringAdditions::stringByTrimmingWhitespace(nameField_->text()).empty() &&
                       validateURLString(locationField_->text()).has_value();
    if (valid) {
        if (!saveItem_)
            saveItem_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, [this] { saveAction(); });
        // This runs on each text change, so the bar is touched only when the button really has to
        // appear or, below, go away.
        if (navigationItem().rightBarButtonItem() != saveItem_) navigationItem().setRightBarButtonItem(saveItem_);
    } else if (navigationItem().rightBarButtonItem()) {
        navigationItem().setRightBarButtonItem(nullptr);
    }
}

void FVEditBookSourceController::typeControlAction() {
    type_ = typeControl_ && typeControl_->selectedSegmentIndex() != 0 ? FVBookSource::TypeWebPage
                                                                       : FVBookSource::TypeCatalog;
    updatePlaceholderText();
}

void FVEditBookSourceController::updatePlaceholderText() {
    if (!nameField_) return;
    const bool page = type_ == FVBookSource::TypeWebPage;
    nameField_->setPlaceholder(core::L(page ? "Enter page name" : "Enter catalog name"));
    locationField_->setPlaceholder(core::L(page ? "Enter page URL" : "Enter catalog URL"));
}

void FVEditBookSourceController::saveAction() {
    if (!nameField_) return;
    // Checks the input again instead of relying on the button's state; on failure, or without a
    // library, the form stays open.
    const auto url = validateURLString(locationField_->text());
    const std::string name = nameField_->text();
    if (!url || FVStringAdditions::stringByTrimmingWhitespace(name).empty()) return;
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (!library) return;
    name_ = name;
    // Stores the address as the parsed URL spells it, not the raw text of the field.
    location_ = url->absoluteString();
    if (new_)
        source_ = library->createUserSourceWithName(name_, location_, type_);
    else
        library->updateUserSource(source_, name_, location_);
    dismiss();
}

void FVEditBookSourceController::cancelAction() { dismiss(); }

// Leaves closing to the owner's callback; without one, nothing happens. The
// weak_from_this().lock() call yields null instead of throwing when no shared pointer owns the
// form.
void FVEditBookSourceController::dismiss() {
    // The owner usually pops this form; keep it alive until the action returns.
    auto self = weak_from_this().lock();
    if (dismiss_) dismiss_(*this);
}
