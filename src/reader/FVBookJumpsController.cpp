/*
 * Builds the jumps panel in code and passes the reading screen's data on to its three tabs.
 * loadFromInterface registers the builder once and returns the panel it makes; the panel's
 * constructor has by then created the tabs' controllers, so the setters work before any view
 * exists. viewDidLoad later pushes each controller into its navigation controller and fills the
 * tab bar. A tab's dismiss call runs through dismissAction to the target the opener set.
 */
#include "FVBookJumpsController.h"

#include <mutex>

#include "FVAnnotationsController.h"
#include "FVBookmarksController.h"
#include "FVTOCController.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/ui/Interface.h"

namespace {

// The navigation controllers are made in the order of the image names, and the indices below rely
// on it: 0 is contents, 1 bookmarks, 2 annotations.
void buildInterface(std::vector<std::shared_ptr<ui::ViewController>>& objects) {
    auto jumps = std::make_shared<FVBookJumpsController>();
    const char* images[] = {"jumps-contents-tab", "jumps-bookmarks-tab", "jumps-annotations-tab"};
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const char* image : images) {
        auto nav = std::make_shared<ui::NavigationController>();
        // A picture missing from the bundle leaves its tab without an image; the tab itself is
        // still made.
        if (auto path = core::Bundle::main().pathForResource(image, "png"))
            nav->tabBarItem().setImage(gfx::Image::fromFile(*path));
        tabs.push_back(nav);
    }
    jumps->tocNavController = std::static_pointer_cast<ui::NavigationController>(tabs[0]);
    jumps->bookmarksNavController = std::static_pointer_cast<ui::NavigationController>(tabs[1]);
    jumps->annotationsNavController = std::static_pointer_cast<ui::NavigationController>(tabs[2]);
    // The tabs join the tab bar when the panel's view loads (showing them loads it).
    objects.push_back(jumps);
}

}  // namespace

std::shared_ptr<FVBookJumpsController> FVBookJumpsController::loadFromInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        ui::registerInterface<std::vector<std::shared_ptr<ui::ViewController>>>(InterfaceName, &buildInterface);
    });
    std::vector<std::shared_ptr<ui::ViewController>> objects;
    if (!ui::loadInterface(InterfaceName, objects) || objects.empty()) return nullptr;
    // The builder puts the panel first in the list. A first object of another type gives null
    // here, as a failed load does above.
    return std::dynamic_pointer_cast<FVBookJumpsController>(objects.front());
}

FVBookJumpsController::FVBookJumpsController() { prepare(); }

FVBookJumpsController::~FVBookJumpsController() = default;

void FVBookJumpsController::prepare() {
    toc_ = std::make_shared<FVTOCController>();
    bookmarks_ = std::make_shared<FVBookmarksController>();
    annotations_ = std::make_shared<FVAnnotationsController>();
    // The tabs live no longer than the panel; a tab's choice closes the whole panel.
    toc_->setDismissTarget([this](FVTOCController&) { dismissAction(); });
    bookmarks_->setDismissTarget([this](FVBookmarksController&) { dismissAction(); });
    annotations_->setDismissTarget([this](FVAnnotationsController&) { dismissAction(); });
    // viewDidLoad pairs this list by index with its navigation controllers, so both must keep the
    // same order.
    controllers_ = {toc_, bookmarks_, annotations_};
}

void FVBookJumpsController::dismissAction() {
    // The target may drop the last outside reference to the panel; this one holds it until the
    // call has returned. It needs a panel owned by a shared_ptr.
    auto keep = shared_from_this();
    if (dismiss_) dismiss_(*this);
}

void FVBookJumpsController::viewDidLoad() {
    const std::shared_ptr<ui::NavigationController> navs[] = {tocNavController, bookmarksNavController,
                                                              annotationsNavController};
    // Read once, when the view loads: a left control set on the panel later does not reach the
    // tabs. Each tab gets a button of its own with the same title, style and action.
    const auto back = navigationItem().leftBarButtonItem();
    for (std::size_t i = 0; i < controllers_.size(); ++i) {
        const auto& tab = controllers_[i];
        if (back)
            tab->navigationItem().setLeftBarButtonItem(
                ui::BarButtonItem::withTitle(back->title(), back->style(), back->action()));
        // A tab whose navigation controller is not connected is skipped here and left out of the
        // tab bar below.
        if (!navs[i]) continue;
        navs[i]->tabBarItem().setTitle(tab->title());
        navs[i]->pushViewController(tab, false);
    }
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const auto& nav : navs)
        if (nav) tabs.push_back(nav);
    setViewControllers(std::move(tabs));
}

void FVBookJumpsController::setBook(const std::shared_ptr<FVBook>& book) {
    bookmarks_->setBook(book);
    annotations_->setBook(book);
}

void FVBookJumpsController::setBookView(const std::shared_ptr<FVBookView>& view) {
    bookmarks_->setBookView(view);
    annotations_->setBookView(view);
}

void FVBookJumpsController::setNavigationPoints(const std::vector<std::shared_ptr<FVBookNavigationPoint>>& points) {
    toc_->setNavigationPoints(points);
}

void FVBookJumpsController::setCurrentNavigationPoint(const std::shared_ptr<FVBookNavigationPoint>& point) {
    toc_->setCurrentNavigationPoint(point);
}

void FVBookJumpsController::setBookmarks(const BookmarkList& bookmarks) { bookmarks_->setBookmarks(bookmarks); }

void FVBookJumpsController::setDefaultBookmarkName(const std::string& name) {
    bookmarks_->setDefaultBookmarkName(name);
}

void FVBookJumpsController::setCurrentBookPosition(double position) { bookmarks_->setCurrentBookPosition(position); }

void FVBookJumpsController::setCurrentReadPosition(double position) { bookmarks_->setCurrentReadPosition(position); }

bool FVBookJumpsController::bookmarksChanged() const { return bookmarks_->bookmarksChanged(); }

bool FVBookJumpsController::annotationsChanged() const { return annotations_->annotationsChanged(); }

const FVBookJumpsController::AnnotationList& FVBookJumpsController::annotations() const {
    return annotations_->annotations();
}

// Asks the tabs in turn and stops at the first answer: if contents has no target and bookmarks has
// one, annotations is not asked.
std::optional<FVBookTargetPosition> FVBookJumpsController::targetPosition() const {
    if (auto target = toc_->targetPosition()) return target;
    if (auto target = bookmarks_->targetPosition()) return target;
    return annotations_->targetPosition();
}
