#pragma once
// Where a page view is asked to go: a read position, a section and page, a search hit,
// an annotation or a contents entry. A view decides which field it honours; a target
// normally has exactly one kind set. A plain value, copied freely; the three objects are
// shared with whoever made them.
#include <memory>

class FVAnnotation;
class FVBookNavigationPoint;
class FVBookSearchResult;

// "No section", and the location of a text range that was not found: the largest 32-bit
// integer, as page views and their panels exchange it.
inline constexpr int FVBookNotFound = 2147483647;

class FVBookTargetPosition {
public:
    // Nothing set: read position -1.0, no section, page 0.0, no objects.
    FVBookTargetPosition() = default;
    FVBookTargetPosition(double readPosition, int section, double page,
                         std::shared_ptr<FVBookSearchResult> searchResult, std::shared_ptr<FVAnnotation> annotation,
                         std::shared_ptr<FVBookNavigationPoint> navigationPoint);

    static FVBookTargetPosition initWithReadPosition(double readPosition);
    static FVBookTargetPosition initWithSection(int section, double page);
    static FVBookTargetPosition initWithSearchResult(std::shared_ptr<FVBookSearchResult> searchResult);
    static FVBookTargetPosition initWithAnnotation(std::shared_ptr<FVAnnotation> annotation);
    static FVBookTargetPosition initWithNavigationPoint(std::shared_ptr<FVBookNavigationPoint> navigationPoint);

    double readPosition() const { return readPosition_; }
    void setReadPosition(double readPosition) { readPosition_ = readPosition; }
    int section() const { return section_; }
    void setSection(int section) { section_ = section; }
    double page() const { return page_; }
    void setPage(double page) { page_ = page; }
    const std::shared_ptr<FVBookSearchResult>& searchResult() const { return searchResult_; }
    void setSearchResult(std::shared_ptr<FVBookSearchResult> result) { searchResult_ = std::move(result); }
    const std::shared_ptr<FVAnnotation>& annotation() const { return annotation_; }
    void setAnnotation(std::shared_ptr<FVAnnotation> annotation) { annotation_ = std::move(annotation); }
    const std::shared_ptr<FVBookNavigationPoint>& navigationPoint() const { return navigationPoint_; }
    void setNavigationPoint(std::shared_ptr<FVBookNavigationPoint> point) { navigationPoint_ = std::move(point); }

    static constexpr double UnsetReadPosition = -1.0;

private:
    double readPosition_ = UnsetReadPosition;
    int section_ = FVBookNotFound;
    double page_ = 0.0;
    std::shared_ptr<FVBookSearchResult> searchResult_;
    std::shared_ptr<FVAnnotation> annotation_;
    std::shared_ptr<FVBookNavigationPoint> navigationPoint_;
};
