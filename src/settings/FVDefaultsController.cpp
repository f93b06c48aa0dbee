/*
 * Runs the settings screen on a working copy of the stored settings. rebuildDefaults fills the
 * copy from FolivoDefaults, the typed getters and setters read and change it, and the preview is
 * styled from it, so edits show before they are stored. saveAction writes the copy back and
 * cancelAction leaves the store untouched, whereas a confirmed reset writes to the store at once
 * and then rebuilds the copy. The preview is a web page lying over two background views; loading
 * it and styling it are separate steps, and a finished load triggers the styling.
 */
#include "FVDefaultsController.h"

#include <cctype>

#include "FVActionSheetAdditions.h"
#include "FVBookAppearanceController.h"
#include "FVBookControlsController.h"
#include "FVBookLayoutController.h"
#include "FVColorAdditions.h"
#include "FVDeviceAdditions.h"
#include "FVEPUBBookView.h"
#include "FVGeneralDefaultsController.h"
#include "FVLibrary.h"
#include "FVViewAdditions.h"
#include "FolivoDefaults.h"
#include "json/CJSONSerializer.h"
#include "hyphenation/FVHyphenator.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Interface.h"
#include "platform/core/DelegateRef.h"

namespace {

constexpr double kPreviewHeight = 190.0;

// The ids link, p1 and p2 are looked up by the script from styleString, so they must stay in step
// with it.
const char* const kSample =
    "<p id='p1'>Lorem ipsum dolor sit amet, <a id=\"link\">consectetur</a> adipisicing elit...</p><p id='p2'> Sed do "
    "eiusmod tempor incididunt ut labore et dolore magna aliqua.  Ut enim ad minim veniam, quis nostrud exercitation "
    "ullamco laboris nisi ut aliquip ex ea commodo consequat.</p>";

// A text for a single-quoted script string: quotes, backslashes and line breaks escaped, so an
// odd font name or an edited settings file can neither break the script nor run as script.
std::string scriptText(const std::string& text) {
    // The literal comes back inside double quotes; the loop runs from 1 to the last but one
    // character to drop them. Writing the bound as i + 1 < size keeps it from wrapping around for
    // an empty string.
    std::string json = CJSONSerializer::stringLiteral(text);
    std::string out;
    for (std::size_t i = 1; i + 1 < json.size(); ++i) {
        // JSON leaves a single quote as it is, but here it would end the script string: it's
        // becomes it\'s.
        if (json[i] == '\'')
            out += "\\'";
        else
            out += json[i];
    }
    return out;
}

// A family name as CSS takes it: bare when it is plain words, else a quoted CSS string.
std::string cssFamily(const std::string& family) {
    // An empty name counts as not plain and comes out as a pair of quotes, which keeps the font
    // list that styleString builds well formed.
    bool plain = !family.empty();
    // Taken as unsigned char because isalnum is undefined for negative values. A name such as
    // "Gill Sans" stays bare, while one with a dot or a comma gets quoted.
    for (unsigned char c : family)
        if (!std::isalnum(c) && c != ' ' && c != '-' && c != '_') plain = false;
    if (plain) return family;
    std::string out = "\"";
    for (char c : family) {
        if (c == '"' || c == '\\') out += '\\';
        // A raw line break would end a quoted CSS string early, so it is left out.
        if (c == '\n' || c == '\r') continue;
        out += c;
    }
    return out + "\"";
}

ui::Rect previewFrame(double width) { return {0, 0, width, kPreviewHeight}; }

// The controller has to be the first object in the list, since loadFromInterface takes the front
// one. The navigation controllers get their tab titles and images here, and viewDidLoad adds their
// root screens later.
void buildInterface(std::vector<std::shared_ptr<ui::ViewController>>& objects) {
    auto controller = std::make_shared<FVDefaultsController>();
    // Both arrays follow the tab numbers used by navController: 0 is General, 3 is Controls.
    const char* titles[] = {"General", "Appearance", "Layout", "Controls"};
    const char* images[] = {"settings-general-tab.png", "settings-appearance-tab.png", "settings-layout-tab.png",
                            "settings-controls-tab.png"};
    std::shared_ptr<ui::NavigationController> navs[4];
    for (int i = 0; i < 4; ++i) {
        navs[i] = std::make_shared<ui::NavigationController>();
        navs[i]->tabBarItem().setTitle(core::L(titles[i]));
        // The lookup takes name and type apart, so "settings-general-tab.png" is passed as
        // "settings-general-tab" and "png". A tab whose picture is not found simply gets none.
        if (auto path = core::Bundle::main().pathForResource(core::Paths::deletingExtension(images[i]), "png"))
            navs[i]->tabBarItem().setImage(gfx::Image::fromFile(*path));
    }
    controller->generalNavController = navs[0];
    controller->appearanceNavController = navs[1];
    controller->layoutNavController = navs[2];
    controller->controlsNavController = navs[3];

    // The width is just a starting value, as the container and its layers have flexible widths.
    // The container's height is not flexible.
    const ui::Rect frame = previewFrame(768);
    auto container = std::make_shared<ui::View>(frame);
    container->setAutoresizingMask(ui::AutoresizingFlexibleWidth);
    container->setClipsToBounds(true);
    auto background = std::make_shared<ui::View>(frame);
    background->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto image = std::make_shared<ui::ImageView>(frame);
    image->setContentMode(ui::ContentMode::ScaleAspectFill);
    image->setClipsToBounds(true);
    image->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    auto web = std::make_shared<ui::WebView>(frame);
    web->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    // Later subviews lie on top: colour or pattern at the bottom, then the picture, then the page,
    // which must be see-through for the others to show.
    container->addSubview(background);
    container->addSubview(image);
    container->addSubview(web);
    controller->setPreviewViews(container, background, image, web);
    objects.push_back(controller);
}

}  // namespace

// Only the keys listed here are taken from the store by rebuildDefaults, so a new setting needs an
// entry or its stored value will not reach the screen. Spellings must match the keys used
// elsewhere, "hotizontalMargin" included, which styleString reads in that form. The background
// pictures are not listed because they are loaded from files.
const std::vector<std::string>& FVDefaultsController::workingCopyKeys() {
    static const std::vector<std::string> keys = {"restoreBook",
                                                  "enableNotifications",
                                                  "enableTips",
                                                  "coverFlow",
                                                  "displayThumbnails",
                                                  "thumbnailSize",
                                                  "downloadTimeout",
                                                  "bonjourDomain",
                                                  "foregroundColorName",
                                                  "inverseForegroundColorName",
                                                  "backgroundColorName",
                                                  "inverseBackgroundColorName",
                                                  "backgroundImageOpacity",
                                                  "inverseBackgroundImageOpacity",
                                                  "linkColorName",
                                                  "inverseLinkColorName",
                                                  "fontFace",
                                                  "inverseFontFace",
                                                  "invertColors",
                                                  "fontScale",
                                                  "textAlignment",
                                                  "hyphenationLanguage",
                                                  "lineSpacing",
                                                  "paragraphSpacing",
                                                  "paragraphIndent",
                                                  "hotizontalMargin",
                                                  "verticalMargin",
                                                  "allowStyles",
                                                  "hideStatusBar",
                                                  "orientation",
                                                  "dimScreenWhenIdle",
                                                  "touchLeftDirection",
                                                  "touchRightDirection",
                                                  "gestureAdjustsSize",
                                                  "gestureAdjustsBrightness",
                                                  "heldTapDuration",
                                                  "pageEffect",
                                                  "transitionDuration",
                                                  "forceAdobeRenderer",
                                                  "libraryCacheSize",
                                                  "exportBooks",
                                                  "customLocalization"};
    return keys;
}

// Registers the builder on the first call and then has the interface made from it. The result is
// null when loading fails, when nothing was made, or when the first object is of another type.
std::shared_ptr<FVDefaultsController> FVDefaultsController::loadFromInterface() {
    static bool registered = false;
    if (!registered) {
        registered = true;
        ui::registerInterface<std::vector<std::shared_ptr<ui::ViewController>>>(InterfaceName, &buildInterface);
    }
    std::vector<std::shared_ptr<ui::ViewController>> objects;
    if (!ui::loadInterface(InterfaceName, objects) || objects.empty()) return nullptr;
    return std::dynamic_pointer_cast<FVDefaultsController>(objects.front());
}

// Fills the copy right away, so settings can be read before the view is loaded. Being its own
// delegate is how it learns of tab changes.
FVDefaultsController::FVDefaultsController() {
    rebuildDefaults();
    setDelegate(this);
}

// The sheet and the web view are shared objects that may outlive this one, so their ways of
// calling back are cut here.
FVDefaultsController::~FVDefaultsController() {
    setDelegate(nullptr);
    if (resetSheet_) resetSheet_->setDelegate(nullptr);
    if (bookPreviewWebView_) {
        bookPreviewWebView_->didFinishLoad = nullptr;
        bookPreviewWebView_->webProcessTerminated = nullptr;
        bookPreviewWebView_->shouldStartLoad = nullptr;
    }
}

// Only stores the views. Stacking them inside the container is left to the caller, and a container
// that is set keeps viewDidLoad from making its own.
void FVDefaultsController::setPreviewViews(std::shared_ptr<ui::View> container, std::shared_ptr<ui::View> background,
                                           std::shared_ptr<ui::ImageView> image, std::shared_ptr<ui::WebView> web) {
    bookPreview_ = std::move(container);
    bookPreviewBackgroundView_ = std::move(background);
    bookPreviewBackgroundImageView_ = std::move(image);
    bookPreviewWebView_ = std::move(web);
}

// --- the working copy ------------------------------------------------------------------

core::Value FVDefaultsController::objectForKey(const std::string& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? core::Value() : it->second;
}

// A null value removes the key. Otherwise order_ lists a key once, at the place where it was first
// set; a later change leaves its place alone.
void FVDefaultsController::setObject(const core::Value& value, const std::string& key) {
    if (value.isNull()) {
        values_.erase(key);
        std::erase(order_, key);
        return;
    }
    if (!values_.count(key)) order_.push_back(key);
    values_[key] = value;
}

bool FVDefaultsController::boolForKey(const std::string& key) const { return core::Coerce::toBool(objectForKey(key)); }

// Compares what the stored value reads as, not its form, so a value that already means the same
// keeps its spelling, and a missing key stays missing if it reads as the value given. The number
// setters below follow the same rule.
void FVDefaultsController::setBool(bool value, const std::string& key) {
    // The copy keeps the store's own spelling of a switched boolean.
    if (boolForKey(key) != value) setObject(core::Value(value ? "YES" : "NO"), key);
}

std::int64_t FVDefaultsController::integerForKey(const std::string& key) const {
    return core::Coerce::toInteger(objectForKey(key));
}

void FVDefaultsController::setInteger(std::int64_t value, const std::string& key) {
    if (integerForKey(key) != value) setObject(core::Value(static_cast<long long>(value)), key);
}

float FVDefaultsController::floatForKey(const std::string& key) const {
    return static_cast<float>(core::Coerce::toDouble(objectForKey(key)));
}

// The comparison is made in float: a stored double 0.1 reads as 0.1f, so setting 0.1f changes
// nothing and the more exact value is kept.
void FVDefaultsController::setFloat(float value, const std::string& key) {
    if (floatForKey(key) != value) setObject(core::Value(value), key);
}

double FVDefaultsController::doubleForKey(const std::string& key) const {
    return core::Coerce::toDouble(objectForKey(key));
}

void FVDefaultsController::setDouble(double value, const std::string& key) {
    if (doubleForKey(key) != value) setObject(core::Value(value), key);
}

// Merges into the copy. Keys not mentioned stay as they are, and a null entry removes its key, as
// in setObject.
void FVDefaultsController::setEntriesFromDictionary(const core::Dictionary& entries) {
    for (const auto& [key, value] : entries) setObject(value, key);
}

// The picture goes to whichever theme is active at the time of the call. The flag is what makes
// saveAction write it; without it the new picture would be seen in the preview but never stored.
void FVDefaultsController::setBackgroundImage(const gfx::Image& image) {
    if (invertTheme()) {
        inverseBackgroundImage_ = image;
        inverseBackgroundImageChanged_ = true;
    } else {
        backgroundImage_ = image;
        backgroundImageChanged_ = true;
    }
}

// Throws away unsaved edits, pictures included, and starts again from the store. A key that is
// absent or null there stays out of the copy.
void FVDefaultsController::rebuildDefaults() {
    values_.clear();
    order_.clear();
    const core::Dictionary stored = FolivoDefaults::sharedDefaults().dictionaryRepresentation();
    for (const auto& key : workingCopyKeys()) {
        auto it = stored.find(key);
        if (it != stored.end() && !it->second.isNull()) setObject(it->second, key);
    }
    auto& defaults = FolivoDefaults::sharedDefaults();
    // A missing file gives an empty image, which stands for "no picture".
    auto load = [](const std::string& path) {
        return core::Paths::exists(path) ? gfx::Image::fromFile(path) : gfx::Image();
    };
    backgroundImage_ = load(defaults.backgroundImagePath());
    inverseBackgroundImage_ = load(defaults.inverseBackgroundImagePath());
    // The pictures now equal the stored ones, so a save need not encode them again.
    backgroundImageChanged_ = inverseBackgroundImageChanged_ = false;
}

// --- tabs -----------------------------------------------------------------------------------

std::shared_ptr<ui::NavigationController> FVDefaultsController::navController(int tab) const {
    // These numbers are the tab order used throughout the class; the roots in viewDidLoad must be
    // listed in the same order.
    switch (tab) {
        case 0:
            return generalNavController;
        case 1:
            return appearanceNavController;
        case 2:
            return layoutNavController;
        case 3:
            return controlsNavController;
        default:
            return nullptr;
    }
}

// Takes the bottom of the navigation stack, so it finds the tab's own screen even when others are
// pushed above it. Before viewDidLoad has pushed the roots, the answer can be null.
FVDefaultsTabController* FVDefaultsController::tabRoot(int tab) const {
    auto nav = navController(tab);
    if (!nav || nav->viewControllers().empty()) return nullptr;
    return dynamic_cast<FVDefaultsTabController*>(nav->viewControllers().front().get());
}

// Before the view is loaded the choice is only remembered, and viewDidLoad applies it. Numbers
// outside the tabs are ignored.
void FVDefaultsController::selectDefaultsTab(int tab) {
    if (tab < 0 || tab >= kNumberOfTabs) return;
    selectTab_ = tab;
    if (isViewLoaded()) setSelectedIndex(static_cast<std::size_t>(tab));
}

// The order matters: the roots are pushed before the navigation items are configured, because
// tabRoot finds them on the stacks, and the preview views exist before the first load.
void FVDefaultsController::viewDidLoad() {
    FVRotatingTabBarController::viewDidLoad();
    setTitle(core::L("Settings"));
    std::shared_ptr<FVDefaultsTabController> roots[] = {
        std::make_shared<FVGeneralDefaultsController>(this), std::make_shared<FVBookAppearanceController>(this),
        std::make_shared<FVBookLayoutController>(this), std::make_shared<FVBookControlsController>(this)};
    std::vector<std::shared_ptr<ui::ViewController>> navs;
    for (int i = 0; i < kNumberOfTabs; ++i) {
        auto nav = navController(i);
        if (!nav) {
            // A controller made here is also kept in its member, as navController and tabRoot look
            // there later on.
            nav = std::make_shared<ui::NavigationController>();
            if (i == 0) generalNavController = nav;
            if (i == 1) appearanceNavController = nav;
            if (i == 2) layoutNavController = nav;
            if (i == 3) controlsNavController = nav;
        }
        // Saved and written back so that the tab keeps its own title whatever the push does to it.
        const std::string tabTitle = nav->tabBarItem().title();
        nav->pushViewController(roots[i], false);
        nav->tabBarItem().setTitle(tabTitle);
        navs.push_back(nav);
    }
    setViewControllers(navs);
    // Comes after setViewControllers, since the index refers to the controllers just installed.
    setSelectedIndex(static_cast<std::size_t>(selectTab_));
    if (!bookPreview_) {
        // Made in code when the screen was not loaded from its interface file.
        const ui::Rect frame = previewFrame(view()->bounds().size.width);
        setPreviewViews(std::make_shared<ui::View>(frame), std::make_shared<ui::View>(frame),
                        std::make_shared<ui::ImageView>(frame), std::make_shared<ui::WebView>(frame));
        bookPreview_->addSubview(bookPreviewBackgroundView_);
        bookPreview_->addSubview(bookPreviewBackgroundImageView_);
        bookPreview_->addSubview(bookPreviewWebView_);
    }
    // Lets the colour and the picture behind the page show through, together with the transparent
    // body that reloadPreview writes.
    bookPreviewWebView_->setOpaque(false);
    configureNavigationItems();
    reloadPreview();
    // Sets the background views at once, while the page is still loading. The text style is
    // applied again when the load finishes.
    updatePreviewStyleIncludeBackground(true);
}

void FVDefaultsController::configureNavigationItems() {
    for (int i = 0; i < kNumberOfTabs; ++i) {
        if (auto* root = tabRoot(i)) {
            root->navigationItem().setTitle(title());
            restoreNavigationItems(*root);
        }
    }
}

// The buttons hold the controller weakly: it owns the tabs and, through them, the buttons, so a
// strong reference would form a cycle and keep it alive. It must itself be held by a shared_ptr,
// or the weak reference is empty and the buttons do nothing.
void FVDefaultsController::restoreNavigationItems(FVDefaultsTabController& tab) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    tab.navigationItem().setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel, [weak] {
            if (auto self = std::dynamic_pointer_cast<FVDefaultsController>(weak.lock())) self->cancelAction();
        }));
    tab.navigationItem().setRightBarButtonItem(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Save, [weak] {
        if (auto self = std::dynamic_pointer_cast<FVDefaultsController>(weak.lock())) self->saveAction();
    }));
}

// Goes through all the tabs, not just the one selected, so a popup left open on the tab being left
// is saved too.
void FVDefaultsController::tabBarControllerDidSelectViewController(ui::TabBarController&, ui::ViewController&) {
    for (int i = 0; i < kNumberOfTabs; ++i)
        if (auto* root = tabRoot(i); root && root->isPopupOpen()) root->savePopupView();
}

// --- the preview ----------------------------------------------------------------------------

void FVDefaultsController::reloadPreview() {
    if (!bookPreviewWebView_) return;
    // Cleared before loading, or the next style update would start yet another load.
    previewNeedsReload_ = false;
    std::string language = core::Coerce::toString(objectForKey("hyphenationLanguage")).value_or("default");
    auto hyphenator = FVHyphenator::hyphenatorWithLocaleIdentifier(language);
    // Without a hyphenator for the language the sample is shown as it stands. The language goes
    // into the page text and not its style, so a change of it needs a reload.
    std::string body = hyphenator ? hyphenator->hyphenate(kSample) : std::string(kSample);
    std::string html = "<html><body style=\"background: transparent;\">" + body + "</body></html>";
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& web = *bookPreviewWebView_;
    // Only the screen's own loads: a link, a dropped file or a script cannot replace the sample.
    web.shouldStartLoad = [](const ui::WebNavigationAction& action) { return action.startedByView; };
    // A fresh document has none of the inline styles set earlier, so each finished load styles the
    // page again. The weak reference avoids a cycle, as the controller owns the web view that
    // stores this handler.
    web.didFinishLoad = [weak] {
        auto self = std::dynamic_pointer_cast<FVDefaultsController>(weak.lock());
        if (self && self->previewSpinner_) self->previewSpinner_->stopAnimating();
        if (self && self->isViewLoaded()) self->updatePreviewStyleIncludeBackground(true);
    };
    // Only notes the loss. The page is loaded again by the next style update, not from within this
    // callback.
    web.webProcessTerminated = [weak] {
        if (auto self = std::dynamic_pointer_cast<FVDefaultsController>(weak.lock())) self->previewNeedsReload_ = true;
    };
    ++previewLoads_;
    // Until the sample has loaded a spinner stands on the preview: never an empty page.
    if (!previewSpinner_ && bookPreview_) previewSpinner_ = FVViewAdditions::centeredActivityIndicator(bookPreview_.get());
    if (previewSpinner_) previewSpinner_->startAnimating();
    // Started last, with the handlers and the spinner already in place, so that the end of the
    // load is not missed.
    web.loadHTMLString(html, "");
}

void FVDefaultsController::updatePreviewStyleIncludeBackground(bool includeBackground) {
    if (!bookPreviewWebView_) return;
    // Leaving early loses nothing: when the new load finishes, this method runs again with the
    // background included.
    if (previewNeedsReload_) {
        // The web process ended: the sample comes back, and its load restyles it.
        reloadPreview();
        return;
    }
    // The style script is a run of statements; the web view evaluates expressions. Its answer is
    // nothing, so it is not waited for: a slider drag restyles at the pace of the page, and
    // whatever asks the page next (a layout, a snapshot) comes after it.
    bookPreviewWebView_->evaluateScriptWithoutWaiting("(function () {" + styleString() + "\n})()");
    // Callers that changed only text settings can pass false and spare the background views the
    // work.
    if (!includeBackground) return;
    const bool invert = invertTheme();
    std::string colorName =
        core::Coerce::toString(objectForKey(invert ? "inverseBackgroundColorName" : "backgroundColorName"))
            .value_or("");
    // As on the swatches, the pattern is cleared before a plain colour is set, and a value that
    // names neither a colour nor a texture gives white.
    auto paint = FVColorAdditions::colorWithDefaultsString(colorName);
    if (paint && paint->isPattern()) {
        bookPreviewBackgroundView_->setBackgroundColor(gfx::Color::white());
        bookPreviewBackgroundView_->setBackgroundPattern(paint->pattern);
    } else {
        bookPreviewBackgroundView_->setBackgroundPattern({});
        bookPreviewBackgroundView_->setBackgroundColor(paint ? paint->color : gfx::Color::white());
    }
    bookPreviewBackgroundImageView_->setImage(backgroundImage());
    bookPreviewBackgroundImageView_->setAlpha(
        floatForKey(invert ? "inverseBackgroundImageOpacity" : "backgroundImageOpacity"));
}

// Writes the working copy out as script statements for the sample page. Every text value passes
// through scriptText first, since it ends up between single quotes.
std::string FVDefaultsController::styleString() const {
    const bool invert = invertTheme();
    // Picks the key by theme. A missing setting becomes an empty string, and assigning that to a
    // style property removes its inline value.
    auto text = [&](const char* day, const char* night) {
        return scriptText(core::Coerce::toString(objectForKey(invert ? night : day)).value_or(""));
    };
    // The CSS quoting must come first and the script quoting second, because the script undoes its
    // own layer before CSS sees the name. Swapped, the quotes and backslashes added by cssFamily
    // would reach the script unescaped.
    const std::string family = scriptText(
        cssFamily(core::Coerce::toString(objectForKey("fontFace")).value_or("")));
    // The margins the reader gives the page, so the sample shows the page's own.
    const double horizontal = floatForKey("hotizontalMargin") * FVEPUBBookView::marginBaseWidth();
    // The setting is a factor of the base width, also for the vertical margin: 0.05 of a base of
    // 800 would be 40 px.
    const double vertical = floatForKey("verticalMargin") * FVEPUBBookView::marginBaseWidth();
    // Half goes to the bottom of the first paragraph and half to the top of the second: a setting
    // of 1.2 gives 0.6em on each.
    const double spacing = floatForKey("paragraphSpacing") * 0.5;
    // The arguments must follow the order of the placeholders. A doubled percent sign prints one,
    // so a font scale of 1.25 becomes '125%', and a line spacing of 1.5 becomes '1.5000em'.
    return core::format(
        "var bs = document.body.style;\t\t\tbs.color = '%s';\t\t\tbs.fontFamily = '%s, serif';\t\t\tbs.fontSize = "
        "'%.0f%%';\t\t\tbs.lineHeight = '%.4fem';\t\t\tbs.textAlign = '%s';\t\t\tbs.marginLeft = '%.4fpx';\t\t\tbs."
        "marginRight = '%.4fpx';\t\t\tbs.marginTop = '%.4fpx';\t\t\tbs.marginBottom = "
        "'%.4fpx';\t\t\tdocument.getElementById('link').style.color = '%s';\t\t\tvar ps1 = "
        "document.getElementById('p1').style;\t\t\tvar ps2 = document.getElementById('p2').style;\t\t\tps2.marginTop = "
        "'%.4fem';\t\t\tps1.marginBottom = '%.4fem';\t\t\tps1.textIndent = '%.4fpx';\t\t\tps2.textIndent = "
        "ps1.textIndent;",
        text("foregroundColorName", "inverseForegroundColorName").c_str(), family.c_str(),
        static_cast<double>(floatForKey("fontScale")) * 100.0, static_cast<double>(floatForKey("lineSpacing")),
        text("textAlignment", "textAlignment").c_str(), horizontal, horizontal, vertical, vertical,
        text("linkColorName", "inverseLinkColorName").c_str(), spacing, spacing,
        static_cast<double>(floatForKey("paragraphIndent")));
}

// --- save, cancel, reset --------------------------------------------------------------------

void FVDefaultsController::saveAction() {
    // Closing the screen may release the last outside reference; this one keeps the object alive
    // until the method returns.
    auto keep = shared_from_this();
    auto& store = FolivoDefaults::sharedDefaults();
    if (!backgroundImageChanged_ && !inverseBackgroundImageChanged_) {
        store.setEntriesFromDictionary(values_);
    } else {
        // The picture data goes into a copy, so values_ keeps holding plain settings only. Just
        // the changed pictures are encoded, and one that was removed is sent as empty data.
        core::Dictionary entries = values_;
        if (backgroundImageChanged_)
            entries["backgroundImageData"] = core::Value(backgroundImage_ ? backgroundImage_.pngDataFast() : core::Data{});
        if (inverseBackgroundImageChanged_)
            entries["inverseBackgroundImageData"] =
                core::Value(inverseBackgroundImage_ ? inverseBackgroundImage_.pngDataFast() : core::Data{});
        store.setEntriesFromDictionary(entries);
    }
    dismiss();
}

// Nothing is written, so the edits live only in this controller's copy and the store keeps what it
// had.
void FVDefaultsController::cancelAction() {
    auto keep = shared_from_this();
    dismiss();
}

// Closing is left to whoever set the action; with none set, nothing happens.
void FVDefaultsController::dismiss() {
    if (dismissAction_) dismissAction_(*this);
}

// Only asks; the work is done in the sheet's callback. The sheet is kept in a member so that its
// answer can be recognised and the destructor can detach it.
void FVDefaultsController::resetDefaults() {
    resetSheet_ =
        ui::ActionSheet::make(core::L("Reset all settings?  This action cannot be canceled."),
                              core::weakDelegate<ui::ActionSheetDelegate>(this), core::L("Cancel"), core::L("Reset"));
    FVActionSheetAdditions::showInViewController(*resetSheet_, this);
}

// Button 0 carries out the reset, and any other answer ends here. The reset goes straight to the
// store without waiting for Save, so a later Cancel does not bring the old settings back.
void FVDefaultsController::actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (&sheet != resetSheet_.get()) return;
    // This may free the sheet the parameter refers to, so sheet must not be used below.
    resetSheet_.reset();
    if (index != 0) return;
    auto& store = FolivoDefaults::sharedDefaults();
    // Read before the store is overwritten, as the comparison further down needs the old state.
    const bool exportBefore = store.exportBooks();
    core::Dictionary entries = FolivoDefaults::defaultValues();
    // Empty data removes the pictures, just as saveAction sends it for a removed one.
    entries["backgroundImageData"] = core::Value(core::Data{});
    entries["inverseBackgroundImageData"] = core::Value(core::Data{});
    store.setEntriesFromDictionary(entries);
    // Must follow the write, since it reads the copy back from the store.
    rebuildDefaults();
    // The preview shows the defaults too, not the style from before the reset.
    if (isViewLoaded()) reloadPreview();
    // Tabs whose view or table does not exist yet are skipped; they have no shown rows to refresh.
    for (int i = 0; i < kNumberOfTabs; ++i)
        if (auto* root = tabRoot(i); root && root->isViewLoaded() && root->tableView()) root->tableView()->reloadData();
    // A reset that switched the export brings the shared folder in line, as the switch does.
    if (store.exportBooks() != exportBefore)
        if (auto* library = FVLibrary::sharedLibrary()) library->exportBooks(true);
    ui::AlertView::make(core::L("Settings Reset"),
                        core::L("All your settings have been reset to their default values."), nullptr, core::L("OK"))
        ->show();
}
