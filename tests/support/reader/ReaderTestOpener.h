#pragma once
// Opens the reader's panels the way the reading screen's own commands will: the jumps panel
// (contents, bookmarks, annotations) from the Bookmarks button, the search panel from the Find
// button, and the note editor for a new highlight or for an annotation on the page from the
// gesture view. Each panel is presented through the popover/modal presentation with its
// dismiss action as the click-outside action; the dismiss action reads the panel's results,
// marks the annotations again when they changed and, for a target, pushes the back stack and
// loads the target into the page view. For the panels' checks until the reader's commands
// exist.
#include <memory>
#include <optional>
#include <string>

#include "FVBookTargetPosition.h"
#include "platform/ui/Geometry.h"

class FVBookController;
class FVBookJumpsController;
class FVBookSearchController;
class FVBookSearchResult;
class FVBookSearcher;
class FVEditAnnotationController;

namespace readertest {

class ReaderTestOpener {
public:
    explicit ReaderTestOpener(FVBookController& reader);
    ~ReaderTestOpener();

    std::shared_ptr<FVBookJumpsController> openJumps();
    std::shared_ptr<FVBookSearchController> openFind();
    // The editor for a new highlight at the location, with the passage as proposed note.
    std::shared_ptr<FVEditAnnotationController> openNewAnnotation(const std::string& location,
                                                                  const std::string& passage);
    // The editor for the annotation the page view has at the point; null when there is none.
    std::shared_ptr<FVEditAnnotationController> openAnnotationAtPoint(ui::Point point);

    // The content's searcher, taken once and kept; a test may hand it its own first.
    const std::shared_ptr<FVBookSearcher>& searcher();
    void setSearcher(std::shared_ptr<FVBookSearcher> searcher) { searcher_ = std::move(searcher); }

    // The panels open now (null once dismissed).
    const std::shared_ptr<FVBookJumpsController>& jumps() const { return jumps_; }
    const std::shared_ptr<FVBookSearchController>& find() const { return find_; }
    const std::shared_ptr<FVEditAnnotationController>& editor() const { return editor_; }

    // What the last dismissal read.
    int dismissals() const { return dismissals_; }
    const std::optional<FVBookTargetPosition>& lastTarget() const { return lastTarget_; }
    bool lastBookmarksChanged() const { return lastBookmarksChanged_; }
    bool lastAnnotationsChanged() const { return lastAnnotationsChanged_; }
    const std::shared_ptr<FVBookSearchResult>& lastSelectedResult() const { return lastSelectedResult_; }

private:
    void dismissJumps();
    void dismissFind();
    void dismissEditor();
    void presentEditor(const std::shared_ptr<FVEditAnnotationController>& editor);
    void close();
    void go(const FVBookTargetPosition& target);

    FVBookController& reader_;
    std::shared_ptr<FVBookSearcher> searcher_;
    std::shared_ptr<FVBookJumpsController> jumps_;
    std::shared_ptr<FVBookSearchController> find_;
    std::shared_ptr<FVEditAnnotationController> editor_;
    int dismissals_ = 0;
    std::optional<FVBookTargetPosition> lastTarget_;
    bool lastBookmarksChanged_ = false;
    bool lastAnnotationsChanged_ = false;
    std::shared_ptr<FVBookSearchResult> lastSelectedResult_;
};

}  // namespace readertest
