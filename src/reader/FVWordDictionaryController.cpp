/*
 * Keeps the dictionary panel in step with three pieces of state: the lookup that runs, the list of
 * definitions and the index into it. An answer, a new search or a step changes that state;
 * displayDefinitionWithTransition then renders it into a fresh web view, and updateControls brings
 * the label, buttons and spinner into line. The first page is shown at once, while a later one
 * waits outside the view tree until pageDidFinishLoad swaps it in. Answers may come before the
 * view exists, so viewDidLoad draws whatever state has been reached by then. The destructor
 * unhooks the controller from the objects that call it back.
 */
#include "FVWordDictionaryController.h"

#include <glib.h>

#include <mutex>

#include "FVActionSheetAdditions.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "FVWebServiceWordDictionary.h"
#include "FVWordNetWordDictionary.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/FlipTransition.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationItem.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"

namespace {

// Makes the outlets in code: search bar on top, toolbar at the bottom and the page container in
// the height left between them. The autoresizing masks keep that arrangement when the root view
// changes size.
void buildInterface(FVWordDictionaryController& owner) {
    const ui::Rect frame{0, 0, 320, 436};
    auto root = std::make_shared<ui::View>(frame);
    root->setBackgroundColor(gfx::Color::white());
    owner.setView(root);

    owner.searchBar = std::make_shared<ui::SearchBar>(ui::Rect{0, 0, frame.width(), ui::SearchBar::kHeight});
    owner.searchBar->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    owner.searchBar->setDelegate(&owner);
    root->addSubview(owner.searchBar);

    const double bar = ui::Toolbar::kHeight;
    owner.definitionContainerView = std::make_shared<ui::View>(
        ui::Rect{0, ui::SearchBar::kHeight, frame.width(), frame.height() - ui::SearchBar::kHeight - bar});
    owner.definitionContainerView->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // A sliding page starts or ends a full width outside the container; clipping keeps it from
    // being drawn there.
    owner.definitionContainerView->setClipsToBounds(true);
    root->addSubview(owner.definitionContainerView);

    owner.toolbar = std::make_shared<ui::Toolbar>(ui::Rect{0, frame.height() - bar, frame.width(), bar});
    owner.toolbar->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin);
    root->addSubview(owner.toolbar);

    // The label is only parked in the root view here; viewDidLoad moves it into the toolbar.
    owner.idxLabel = std::make_shared<ui::Label>(ui::Rect{0, 0, 80, 30});
    owner.idxLabel->setTextAlignment(ui::TextAlignment::Center);
    root->addSubview(owner.idxLabel);

    // The button actions hold the controller as a plain pointer, so they must not fire once it is
    // gone.
    auto* self = &owner;
    owner.prevControl = ui::BarButtonItem::withTitle("\u25C0", ui::BarButtonItemStyle::Bordered,
                                                     [self] { self->displayPreviousDefinitionAction(); });
    owner.nextControl = ui::BarButtonItem::withTitle("\u25B6", ui::BarButtonItemStyle::Bordered,
                                                     [self] { self->displayNextDefinitionAction(); });
}

// Gives an empty string when the bundle has no such resource, so callers need no separate error
// path.
std::string resource(const std::string& name, const std::string& type) {
    std::string text;
    if (const auto path = core::Bundle::main().pathForResource(name, type)) core::Paths::readFile(*path, text);
    return text;
}

// Read once per process.
const std::string& definitionTemplate() {
    // A template that is not found the first time stays empty until the process ends, as the
    // lookup is not repeated.
    static const std::string text = resource("definition-template", "html");
    return text;
}

}  // namespace

FVWordDictionaryController::FVWordDictionaryController(const std::optional<std::string>& word) {
    setTitle(core::L("Dictionary"));
    // The online dictionary where one is set; otherwise the one installed with the program.
    if (FVWebServiceWordDictionary::serviceAddress().empty())
        dictionary_ = std::make_unique<FVWordNetWordDictionary>();
    else
        dictionary_ = std::make_unique<FVWebServiceWordDictionary>();
    // The delegate has to be set before defineWord, or the start of this first lookup, and a
    // failure reported during the call, would go unheard.
    dictionary_->setDelegate(this);
    // Answers may come before the view is loaded (an unreachable network fails at once).
    dictionary_->defineWord(word.value_or(""));
}

FVWordDictionaryController::~FVWordDictionaryController() {
    *alive_ = false;
    // The dictionary's own release stops its lookup; that stop must not reach us.
    dictionary_->setDelegate(nullptr);
    dictionary_.reset();
    // These objects are shared and may outlive the controller, which they know only as a delegate,
    // so each is told to forget it.
    if (searchBar) searchBar->setDelegate(nullptr);
    if (spinnerGesture_) spinnerGesture_->setDelegate(nullptr);
    if (stopSheet_) stopSheet_->setDelegate(nullptr);
    if (waiting_) detach(*waiting_->view);
    // The container can still hold pages on their way out, which definitionView_ no longer names,
    // so its subviews are searched as well. Detaching the shown page twice does no harm.
    if (definitionContainerView)
        for (const auto& sub : definitionContainerView->subviews())
            if (auto* page = dynamic_cast<ui::WebView*>(sub.get())) detach(*page);
    if (definitionView_) detach(*definitionView_);
}

// Cuts a page off from the controller. The callbacks go first, so that nothing stopLoading sets
// off can reach them.
void FVWordDictionaryController::detach(ui::WebView& page) {
    page.didFinishLoad = nullptr;
    page.shouldStartLoad = nullptr;
    page.stopLoading();
}

void FVWordDictionaryController::dismissAction() {
    if (dismiss_) dismiss_(*this);
}

bool FVWordDictionaryController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return FVViewControllerAdditions::shouldAutorotateToInterfaceOrientation(orientation);
}

void FVWordDictionaryController::loadView() {
    // The builder is registered once per process, however many panels are opened. If the interface
    // can't be loaded, the plain base view is used and the outlets stay null, which is why the
    // other methods test them.
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVWordDictionaryController>(InterfaceName, &buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVWordDictionaryController::viewDidLoad() {
    // The index label goes into the toolbar, between Previous and Next.
    if (idxLabel && toolbar) {
        idxLabel->removeFromSuperview();
        // The two flexible spaces share the free width, which keeps the label centred between the
        // buttons.
        toolbar->setItems({prevControl, ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace),
                           ui::BarButtonItem::withCustomView(idxLabel),
                           ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace), nextControl});
    }
    if (searchBar) {
        searchBar->setText(dictionary_->word());
        searchBar->setPlaceholder(core::L("Enter word to define"));
    }
    // An answer that came earlier found no container to draw in, so its page is made here. With no
    // answer yet, index_ is -1 and the page carries neither definition nor message.
    displayDefinitionWithTransition(TransitionNone);
    updateControls();
}

void FVWordDictionaryController::viewDidAppear(bool) {
    // The search bar takes the focus only when there is no word to show, so a panel opened for a
    // word isn't covered by text entry.
    if (searchBar && dictionary_->word().empty()) searchBar->becomeFirstResponder();
}

// --- pages ---------------------------------------------------------------------------------

std::string FVWordDictionaryController::pageHTML() const {
    std::string definition, source, message;
    // An index_ of -1 means no answer yet: neither branch is taken and all three fields stay
    // empty. An index_ of 0 with an empty list means an answer without definitions, a stopped
    // lookup included, and gives the message.
    if (index_ >= 0 && static_cast<std::size_t>(index_) < definitions_.size()) {
        definition = FVStringAdditions::stringByDroppingLinkElements(definitions_[static_cast<std::size_t>(index_)].definition());
        source = definitions_[static_cast<std::size_t>(index_)].source();
    } else if (definitions_.empty() && index_ >= 0) {
        message = core::L("No Definitions Found");
    }
    // The definition is the service's HTML; the page runs no script, loads nothing and
    // links nothing.
    return FVStringAdditions::stringByFillingTemplate(
        definitionTemplate(), {core::Value(definition), core::Value(FVStringAdditions::stringByEscapingXMLEntities(source)),
                               core::Value(FVStringAdditions::stringByEscapingXMLEntities(message))});
}

std::shared_ptr<ui::WebView> FVWordDictionaryController::makePage() {
    const ui::Rect bounds = definitionContainerView->bounds();
    auto page = std::make_shared<ui::WebView>(ui::Rect{0, 0, bounds.width(), bounds.height()});
    page->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Only the page's own load: no link, form, reload, redirect or refresh leaves it.
    page->shouldStartLoad = [](const ui::WebNavigationAction& action) { return action.startedByView; };
    // A page can outlive the controller, for instance inside an animation's closures. The callback
    // therefore locks a weak token first, which expires together with the controller's members,
    // and touches the controller only if that succeeds.
    std::weak_ptr<bool> alive = alive_;
    // A plain pointer, used only for comparison: a shared one held by the page's own callback
    // would keep the page alive for good.
    ui::WebView* raw = page.get();
    page->didFinishLoad = [this, alive, raw] {
        if (alive.lock()) pageDidFinishLoad(raw);
    };
    return page;
}

void FVWordDictionaryController::displayDefinitionWithTransition(int transition) {
    // Without a container nothing is drawn, but the state stays for viewDidLoad to show.
    if (!definitionContainerView) return;
    auto page = makePage();
    page->loadHTMLString(pageHTML(), "");
    // With nothing on screen to replace, the first page goes in before it has loaded and its
    // transition is ignored.
    if (!definitionView_) {
        definitionContainerView->addSubview(page);
        definitionView_ = page;
        return;
    }
    // A newer page replaces one that is still loading.
    if (waiting_) detach(*waiting_->view);
    // At most one page waits. Pressing Next twice quickly at 1/3 takes index_ from 0 to 2; the
    // page for 2/3 is detached if still loading, and only the one for 3/3 slides in.
    waiting_ = WaitingPage{page, transition};
}

void FVWordDictionaryController::pageDidFinishLoad(ui::WebView* page) {
    if (!waiting_ || waiting_->view.get() != page) return;  // the shown page, or one replaced meanwhile
    const WaitingPage coming = std::move(*waiting_);
    // Emptied before the animation starts, so that another page can begin waiting while this one
    // moves in.
    waiting_.reset();
    std::shared_ptr<ui::WebView> old = definitionView_;
    auto container = definitionContainerView;
    const ui::Rect bounds = container->bounds();
    const ui::Rect home{0, 0, bounds.width(), bounds.height()};
    // The new page counts as the shown one from here on, even while it is still moving; a page
    // that finishes during the animation replaces this one and not the one leaving.
    definitionView_ = coming.view;
    if (old) old->setTag(kLeavingPageTag);
    // Each animation takes away the very page it replaced.
    auto removeOld = [old](bool) {
        if (old) {
            // detach is static and the closure holds just the old page, so this can run after the
            // controller has gone.
            detach(*old);
            old->removeFromSuperview();
        }
    };
    switch (coming.transition) {
        case TransitionNext:
        case TransitionPrevious: {
            // With a width of 320, Next starts the new page at x = 320 and sends the old one to
            // -320; Previous swaps the signs, so the pages move the other way.
            const double dx = coming.transition == TransitionNext ? bounds.width() : -bounds.width();
            coming.view->setFrame(home.offsetBy(dx, 0));
            container->addSubview(coming.view);
            auto view = coming.view;
            ui::View::animate(kSlideDuration, [view, old, home, dx] {
                view->setFrame(home);
                if (old) old->setFrame(home.offsetBy(-dx, 0));
            }, removeOld);
            break;
        }
        case TransitionSearch:
            coming.view->setFrame(home);
            container->addSubview(coming.view);
            if (old)
                ui::FlipTransition::play(coming.view, old, home, true, removeOld, kFlipDuration);
            break;
        default:
            coming.view->setFrame(home);
            container->addSubview(coming.view);
            removeOld(true);
            break;
    }
}

// --- controls ------------------------------------------------------------------------------

void FVWordDictionaryController::makeSpinner() {
    // Built on first need and then kept; updateControls merely puts the item into the navigation
    // bar or takes it out.
    if (spinnerItem_) return;
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::White);
    const ui::Size size = spinner->frame().size;
    spinnerView_ = std::make_shared<ui::View>(ui::Rect{0, 0, size.width, size.height});
    spinner->setFrame({0, 0, size.width, size.height});
    spinner->startAnimating();
    spinnerView_->addSubview(spinner);
    // Added after the spinner and covering it, this view receives the touches; holding it asks
    // whether to stop the lookup.
    spinnerGesture_ = std::make_shared<FVGestureView>(spinnerView_->bounds());
    spinnerGesture_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    spinnerGesture_->setDelegate(this);
    spinnerView_->addSubview(spinnerGesture_);
    spinnerItem_ = ui::BarButtonItem::withCustomView(spinnerView_);
}

// Derives every control from the current state, so it can be called at any time and as often as
// wanted. It must follow each change to index_, definitions_ or the lookup.
void FVWordDictionaryController::updateControls() {
    if (dictionary_->defining()) {
        makeSpinner();
        navigationItem().setRightBarButtonItem(spinnerItem_, false);
    } else {
        navigationItem().setRightBarButtonItem(nullptr, false);
    }
    const int count = static_cast<int>(definitions_.size());
    if (idxLabel) {
        // index_ counts from 0 and the label from 1: with three definitions, index_ 0 reads "1/3"
        // with Previous disabled, and index_ 2 reads "3/3" with Next disabled.
        const bool shows = count > 0 && index_ >= 0;
        if (shows) idxLabel->setText(std::to_string(index_ + 1) + "/" + std::to_string(count));
        idxLabel->setHidden(!shows);
    }
    if (prevControl) prevControl->setEnabled(index_ > 0);
    if (nextControl) nextControl->setEnabled(index_ >= 0 && index_ + 1 < count);
}

void FVWordDictionaryController::displayPreviousDefinitionAction() {
    if (index_ > 0 && static_cast<std::size_t>(index_ - 1) < definitions_.size()) {
        --index_;
        displayDefinitionWithTransition(TransitionPrevious);
    }
    updateControls();
}

void FVWordDictionaryController::displayNextDefinitionAction() {
    // The test for a negative index_ matters: -1 + 1 is 0, which would otherwise pass as a valid
    // page in a list that isn't empty.
    if (index_ >= 0 && static_cast<std::size_t>(index_ + 1) < definitions_.size()) {
        ++index_;
        displayDefinitionWithTransition(TransitionNext);
    }
    updateControls();
}

void FVWordDictionaryController::confirmCancelDefinition() {
    std::string title = core::L("Stop definition of '%@' in dictionary?");
    // A translation without the placeholder is shown as it stands, without the word.
    if (const auto at = title.find("%@"); at != std::string::npos) title.replace(at, 2, dictionary_->word());
    stopSheet_ = ui::ActionSheet::make(title, this, core::L("Continue Definition"), core::L("Stop Definition"));
    if (toolbar)
        stopSheet_->showFromToolbar(*toolbar);
    else if (isViewLoaded())
        stopSheet_->showInView(*view());
}

void FVWordDictionaryController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    // The lookup may have ended while the sheet was open; cancelDefinition then finds none running
    // and returns false. If one is stopped, its empty answer arrives through
    // wordDictionaryDidFindDefinitions.
    if (index == sheet.destructiveButtonIndex()) dictionary_->cancelDefinition();
}

void FVWordDictionaryController::gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) { confirmCancelDefinition(); }

// --- dictionary ----------------------------------------------------------------------------

void FVWordDictionaryController::wordDictionaryDidStartDefinition(FVWordDictionary&) { updateControls(); }

void FVWordDictionaryController::wordDictionaryDidFindDefinitions(
    FVWordDictionary&, const std::optional<std::vector<FVWordDefinition>>& definitions) {
    definitions_ = definitions.value_or(std::vector<FVWordDefinition>{});
    // Set to 0 even when nothing was found, since that is what makes pageHTML show its message. If
    // a search's blank page is still loading, the page made next takes its place and appears
    // without the flip.
    index_ = 0;
    displayDefinitionWithTransition(TransitionNone);
    updateControls();
}

void FVWordDictionaryController::wordDictionaryDidFailDefinitionWithError(FVWordDictionary&, const core::Error& error) {
    // The definitions and index_ are left alone: after a failed search the blank page stays,
    // without the message that nothing was found.
    ui::AlertView::make(core::L("Error!"), error.description, nullptr, core::L("OK"))->show();
    updateControls();
}

// --- search bar ----------------------------------------------------------------------------

void FVWordDictionaryController::searchBarTextDidBeginEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(true); }

void FVWordDictionaryController::searchBarTextDidEndEditing(ui::SearchBar& bar) { bar.setShowsCancelButton(false); }

void FVWordDictionaryController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    // Puts back the word last given to the dictionary, dropping what was typed; a running lookup
    // goes on.
    bar.setText(dictionary_->word());
    bar.resignFirstResponder();
}

void FVWordDictionaryController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    // Cleared before defineWord is called, because an answer given during that call would
    // otherwise be wiped. The -1 makes the page that flips in blank, so the old word's definitions
    // don't stand under the new word.
    index_ = -1;
    definitions_.clear();
    displayDefinitionWithTransition(TransitionSearch);
    updateControls();
    dictionary_->defineWord(bar.text());
    // A blank word starts nothing: the spinner must go all the same.
    updateControls();
}
