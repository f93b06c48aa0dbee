/*
 * Decides when a reading screen counts as ready, and waits for it. readerReady() takes one look;
 * waitForReader() repeats it while the main loop runs, until it holds or options.timeout has
 * passed. openInReader() hands over the book first and then waits.
 */
#include "ReaderOpening.h"

#include <gtest/gtest.h>

#include <optional>

#include "FVBook.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVBookView.h"
#include "FVGestureView.h"
#include "FVLibrary.h"
#include "platform/core/MainLoop.h"

namespace readertest {

bool readerReady(const FVBookController& reader, const ReaderOpenOptions& options) {
    using Until = ReaderOpenOptions::Until;
    if (!reader.contentRendered() || reader.loading() || !reader.bookView()) return false;
    if (options.pageViewIdle && reader.bookView()->loading()) return false;
    if (options.until != Until::Rendered && !reader.outlets().gestureView->isUserInteractionEnabled()) return false;
    if (options.until == Until::Rested &&
        (reader.turning() || reader.sliding() != 0 || !reader.outlets().bookSnapshotView->isHidden()))
        return false;
    // The caller's own test runs last, so it can rely on a rendered page and an existing view.
    return !options.alsoUntil || options.alsoUntil(reader);
}

bool waitForReader(const FVBookController& reader, const ReaderOpenOptions& options) {
    return core::runMainLoopUntil([&] { return readerReady(reader, options); }, options.timeout);
}

std::shared_ptr<FVBook> importBook(const std::string& file, FVLibrary* library) {
    if (!library) library = FVLibrary::sharedLibrary();
    auto book = library ? library->importBookWithPath(file, true, std::nullopt, std::nullopt, "") : nullptr;
    // EXPECT only records the failure; the caller still gets the empty pointer, which
    // openInReader() answers with false.
    EXPECT_TRUE(book) << file << " was not imported";
    return book;
}

bool openInReader(FVBookController& reader, const std::shared_ptr<FVBook>& book, const ReaderOpenOptions& options) {
    if (!book) return false;
    reader.setBook(book);
    return waitForReader(reader, options);
}

}  // namespace readertest
