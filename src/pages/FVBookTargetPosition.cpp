/*
 * Builds targets of one kind each: every factory fills its own field and gives the others their
 * unset values. Those values matter because a view tells the kind by testing the fields in turn;
 * the EPUB view takes a read position of 0 or more before it looks at anything else.
 */
#include "FVBookTargetPosition.h"

#include "FVAnnotation.h"
#include "FVBookNavigationPoint.h"
#include "FVBookSearchResult.h"

FVBookTargetPosition::FVBookTargetPosition(double readPosition, int section, double page,
                                           std::shared_ptr<FVBookSearchResult> searchResult,
                                           std::shared_ptr<FVAnnotation> annotation,
                                           std::shared_ptr<FVBookNavigationPoint> navigationPoint)
    : readPosition_(readPosition),
      section_(section),
      page_(page),
      searchResult_(std::move(searchResult)),
      annotation_(std::move(annotation)),
      navigationPoint_(std::move(navigationPoint)) {}

FVBookTargetPosition FVBookTargetPosition::initWithReadPosition(double readPosition) {
    return {readPosition, FVBookNotFound, 0.0, nullptr, nullptr, nullptr};
}

// The page is read by the view: for a section not yet shown, the EPUB view takes 0 as its start
// and any other page as its end, so (3, 1.0) asked from section 4 opens the end of section 3.
FVBookTargetPosition FVBookTargetPosition::initWithSection(int section, double page) {
    return {UnsetReadPosition, section, page, nullptr, nullptr, nullptr};
}

FVBookTargetPosition FVBookTargetPosition::initWithSearchResult(std::shared_ptr<FVBookSearchResult> searchResult) {
    return {UnsetReadPosition, FVBookNotFound, 0.0, std::move(searchResult), nullptr, nullptr};
}

FVBookTargetPosition FVBookTargetPosition::initWithAnnotation(std::shared_ptr<FVAnnotation> annotation) {
    return {UnsetReadPosition, FVBookNotFound, 0.0, nullptr, std::move(annotation), nullptr};
}

FVBookTargetPosition FVBookTargetPosition::initWithNavigationPoint(
    std::shared_ptr<FVBookNavigationPoint> navigationPoint) {
    return {UnsetReadPosition, FVBookNotFound, 0.0, nullptr, nullptr, std::move(navigationPoint)};
}
