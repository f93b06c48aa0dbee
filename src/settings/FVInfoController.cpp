/*
 * Shows a grouped table whose three rows open the settings, the feedback community and the
 * credits, above a panel that starts the introduction video when held. loadView registers the
 * builder and runs it by name; the builder fills the outlets that viewDidLoad and viewWillAppear
 * then use. The video address is read from the defaults at every use, so both the panel's
 * visibility and playback follow the current setting. Settings, community and player are presented
 * modally, while the credits are pushed onto the navigation stack.
 */
#include "FVInfoController.h"

#include <mutex>
#include <vector>

#include "FVBaseTableViewCell.h"
#include "FVDefaultsController.h"
#include "FVLibrary.h"
#include "FVWebBrowserController.h"
#include "FolivoAppVersion.h"
#include "FolivoDefaults.h"
#include "feedback/DCSatisfactionRemoteViewController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/gfx/Color.h"
#include "platform/media/MoviePlayerViewController.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"

namespace {

// The feedback community's account of this program.
constexpr const char* kCommunityKey = "k4w9tz2hq7mb";
constexpr const char* kCommunitySecret = "p2r2cj5nj6da8hh4cq5fo6nr2na1qj3r";
constexpr const char* kCommunityCompany = "Folivo";

// These are row indexes, so they must stay in step with the order of the texts in
// tableViewCellForRowAtIndexPath and with the row count of 3 in the header.
enum Row { SettingsRow = 0, OnlineHelpRow = 1, CreditsRow = 2 };

}  // namespace

FVInfoController::FVInfoController() : FVTableViewController(ui::TableViewStyle::Grouped) {}

// The panel refers back to this controller as its delegate and is held by a shared pointer, so it
// can outlive the controller; the link is cut here. videoArea_ is still null when the interface
// was never built.
FVInfoController::~FVInfoController() {
    if (videoArea_) videoArea_->setDelegate(nullptr);
}

// Builds the screen on a 320 by 480 layout: 300 points of table and 180 of video panel. Subviews
// added later lie in front, so the busy overlay goes in last to cover both.
void FVInfoController::buildInterface(FVInfoController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::white());

    auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 300), ui::TableViewStyle::Grouped);
    // The table keeps its height and the panel takes up any extra. In a view 568 points high the
    // table stays at 300 and the panel grows from 180 to 268.
    table->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin);
    view->addSubview(table);

    auto area = std::make_shared<FVGestureView>(ui::Rect(0, 300, 320, 180));
    area->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    area->setBackgroundColor(gfx::Color::rgba(0.12, 0.12, 0.14, 1.0));
    area->setDelegate(&owner);
    // The caption sits 70 points from the top and bottom of the panel (70 + 40 + 70 = 180), and
    // its flexible margins share any growth, so it stays in the middle.
    auto caption = std::make_shared<ui::Label>(ui::Rect(10, 70, 300, 40));
    caption->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin |
                                 ui::AutoresizingFlexibleBottomMargin);
    caption->setTextAlignment(ui::TextAlignment::Center);
    caption->setTextColor(gfx::Color::white());
    caption->setBold(true);
    caption->setFontSize(17);
    area->addSubview(caption);
    view->addSubview(area);

    auto web = std::make_shared<ui::WebView>(ui::Rect(0, 0, 1, 1));
    web->setHidden(true);
    view->addSubview(web);

    auto overlay = std::make_shared<ui::View>(view->bounds());
    overlay->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    overlay->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0.6));
    overlay->setHidden(true);
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    // This is the centre of the layout to within half a point: (320 - 37) / 2 = 141.5 and (480 -
    // 37) / 2 = 221.5. Four flexible margins keep it there when the overlay is resized.
    spinner->setFrame(ui::Rect(141, 221, 37, 37));
    spinner->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
                                 ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin);
    spinner->setHidesWhenStopped(true);
    overlay->addSubview(spinner);
    view->addSubview(overlay);

    owner.watchLabel_ = caption;
    owner.moviePlayerWebView_ = web;
    owner.overlay_ = overlay;
    owner.activity_ = spinner;
    owner.videoArea_ = area;
    owner.setView(view);
    owner.setTableView(table);
}

void FVInfoController::loadView() {
    static std::once_flag once;
    // The registration is shared by all controllers of this class, so it must happen once per run
    // and not once per instance. The lambda is written inside a member function because
    // buildInterface is private.
    std::call_once(once,
                   [] { ui::registerInterface<FVInfoController>(InterfaceName, &FVInfoController::buildInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) FVTableViewController::loadView();
}

void FVInfoController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    tableView()->setScrollEnabled(false);
    watchLabel_->setText(core::L("Watch Online Intro Video"));
}

void FVInfoController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // Without an address the video cannot be watched: no invitation that leads to an error.
    if (videoArea_) videoArea_->setHidden(introVideoAddress().empty());
    // The bars belong to the navigation controller and are shared with the other screens on its
    // stack, so this screen sets the state it needs each time it appears.
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(true, animated);
    }
    // The footer counts the books when the table asks for it; reloading on each appearance brings
    // that count up to date.
    tableView()->reloadData();
}

std::shared_ptr<ui::TableViewCell> FVInfoController::tableViewCellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ui::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier(CellIdentifier);
    if (!cell) cell = std::make_shared<FVBaseTableViewCell>(ui::TableViewCellStyle::Default, CellIdentifier);
    static const char* const texts[] = {"Settings", "Online Help", "Credits"};
    // The bound keeps the index inside the three texts; a row past them gets an empty label. Text
    // and accessory are set on reused cells too, which replaces whatever they showed before.
    cell->textLabel()->setText(ip.row < 3 ? core::L(texts[ip.row]) : std::string());
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

std::optional<std::string> FVInfoController::tableViewTitleForHeaderInSection(ui::TableView&, std::size_t) {
    // The format is not translated: the program's name stays as it is.
    return "Folivo " + FolivoAppVersion::currentVersion().description();
}

std::optional<std::string> FVInfoController::tableViewTitleForFooterInSection(ui::TableView&, std::size_t) {
    std::int64_t count = 0;
    // With no shared library the count stays 0. Twelve albums give "Library: 12 Books" when the
    // words are not translated.
    if (auto* library = FVLibrary::sharedLibrary()) count = library->allAlbumCount();
    return core::L("Library") + ": " + std::to_string(count) + " " + core::L("Books");
}

void FVInfoController::tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    switch (ip.row) {
        case SettingsRow:
            presentSettings();
            break;
        case OnlineHelpRow:
            presentGetSatisfactionController(false);
            break;
        case CreditsRow:
            pushCredits();
            break;
        default:
            break;
    }
}

void FVInfoController::presentSettings() {
    auto settings = FVDefaultsController::loadFromInterface();
    // If the settings interface cannot be loaded, nothing is presented and the row has no further
    // effect.
    if (!settings) return;
    // The settings screen stores this closure, so it holds the controller weakly: it neither keeps
    // the controller alive nor acts once the controller is gone.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    settings->setDismissTarget([weak](FVDefaultsController&) {
        if (auto self = weak.lock()) self->dismissModalViewControllerAnimated(true);
    });
    // Only a weak reference is kept, so settingsController() turns null by itself when the last
    // owner lets the settings screen go.
    settings_ = settings;
    presentModalViewController(settings, true);
}

void FVInfoController::presentGetSatisfactionController(bool returnedFromBrowser) {
    // Whatever is presented over the window goes first, at once.
    ui::ViewController* top = this;
    while (top->parentViewController()) top = top->parentViewController();
    // The search climbs to the outermost parent because the open modal screen may have been
    // presented by a container and not by this controller. The dismissal is not animated, as the
    // next modal screen is presented within this same call.
    if (top->modalViewController()) top->dismissModalViewControllerAnimated(false);

    auto community =
        std::make_shared<DCSatisfactionRemoteViewController>(kCommunityKey, kCommunitySecret, kCommunityCompany);
    community->setCompanyName("Folivo");
    community->setDidReturnFromSafari(returnedFromBrowser);
    ui::ViewController* presenter = navigationController();
    (presenter ? presenter : this)->presentModalViewController(community, true);
}

void FVInfoController::pushCredits() {
    std::string html;
    // When the resource is not found, html stays empty and the browser is still pushed with its
    // title.
    if (auto path = core::Bundle::main().pathForResource("credits", "xhtml")) core::Paths::readFile(*path, html);
    auto browser = FVWebBrowserController::withHTML(html);
    browser->setTitle(core::L("Folivo Credits"));
    if (auto* nav = navigationController()) nav->pushViewController(browser, true);
}

// The flag and the point are ignored: every call starts the video.
void FVInfoController::gestureViewDidTapAndHold(FVGestureView&, bool, ui::Point) { playIntroVideo(); }

void FVInfoController::showError(const std::string& description) {
    ui::AlertView::make(core::L("Error!"), description, nullptr, core::L("OK"), {})->show();
}

// A missing setting and one that is not a string both give an empty result, which viewWillAppear
// takes as a reason to hide the panel and playIntroVideo as a reason to show an error.
std::string FVInfoController::introVideoAddress() {
    core::Value setting = FolivoDefaults::sharedDefaults().objectForKey(IntroVideoAddressKey);
    return setting.isString() ? setting.string() : std::string();
}

void FVInfoController::playIntroVideo() {
    // The desktop always has the movie-player screen.
    const std::string address = introVideoAddress();
    if (address.empty()) {
        showError(core::L("No address is set for the introduction video."));
        return;
    }
    auto player = std::make_shared<media::MoviePlayerViewController>(address);
    // The handler captures nothing, since showError is static, so it does not depend on this
    // controller still existing when playback finishes. A finish without an error shows nothing.
    player->setFinishHandler([](const std::optional<core::Error>& error) {
        if (error) showError(error->description);
    });
    media::presentMoviePlayerViewControllerAnimated(*this, player);
}
