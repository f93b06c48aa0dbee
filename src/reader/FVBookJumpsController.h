#pragma once
// The jumps panel: contents, bookmarks and annotations, one tab each, loaded from the interface
// file "FVBookJumps". The reading screen fills it through the setters below (each reaches every
// tab that takes it, in the order contents, bookmarks, annotations), presents it, and in its
// dismiss action asks targetPosition() and what changed. The tabs' views load when the panel is
// first shown, after the opener's setters and back control. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookTargetPosition.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"

class FVAnnotation;
class FVAnnotationsController;
class FVBook;
class FVBookNavigationPoint;
class FVBookView;
class FVBookmark;
class FVBookmarksController;
class FVTOCController;

class FVBookJumpsController : public ui::TabBarController {
public:
    using DismissAction = std::function<void(FVBookJumpsController&)>;
    using BookmarkList = std::shared_ptr<std::vector<std::shared_ptr<FVBookmark>>>;
    using AnnotationList = std::shared_ptr<std::vector<std::shared_ptr<FVAnnotation>>>;
    static constexpr const char* InterfaceName = "FVBookJumps";

    // The first object of the interface file, its three navigation controllers connected.
    static std::shared_ptr<FVBookJumpsController> loadFromInterface();

    FVBookJumpsController();
    ~FVBookJumpsController() override;

    void setDismissTarget(DismissAction action) { dismiss_ = std::move(action); }
    void dismissAction();

    // What the reading screen hands over.
    void setBook(const std::shared_ptr<FVBook>& book);
    void setBookView(const std::shared_ptr<FVBookView>& view);
    void setNavigationPoints(const std::vector<std::shared_ptr<FVBookNavigationPoint>>& points);
    void setCurrentNavigationPoint(const std::shared_ptr<FVBookNavigationPoint>& point);
    void setBookmarks(const BookmarkList& bookmarks);
    void setDefaultBookmarkName(const std::string& name);
    void setCurrentBookPosition(double position);
    void setCurrentReadPosition(double position);
    // What it reads back.
    bool bookmarksChanged() const;
    bool annotationsChanged() const;
    const AnnotationList& annotations() const;
    // The first target of the contents, bookmarks and annotations tabs.
    std::optional<FVBookTargetPosition> targetPosition() const;

    const std::shared_ptr<FVTOCController>& tocController() const { return toc_; }
    const std::shared_ptr<FVBookmarksController>& bookmarksController() const { return bookmarks_; }
    const std::shared_ptr<FVAnnotationsController>& annotationsController() const { return annotations_; }
    // The interface file's outlets.
    std::shared_ptr<ui::NavigationController> tocNavController;
    std::shared_ptr<ui::NavigationController> bookmarksNavController;
    std::shared_ptr<ui::NavigationController> annotationsNavController;

    void viewDidLoad() override;

private:
    void prepare();

    std::shared_ptr<FVTOCController> toc_;
    std::shared_ptr<FVBookmarksController> bookmarks_;
    std::shared_ptr<FVAnnotationsController> annotations_;
    std::vector<std::shared_ptr<ui::ViewController>> controllers_;
    DismissAction dismiss_;
};
