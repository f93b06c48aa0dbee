// The openings that hand a book to the shell of a simulated run: they need the whole program.
#include <gtest/gtest.h>

#include "FVBook.h"
#include "FVBookController.h"
#include "ReaderOpening.h"
#include "SimulatedRun.h"

namespace readertest {

std::shared_ptr<FVBookController> presentBook(testsupport::SimulatedRun& run, const std::shared_ptr<FVBook>& book,
                                              const ReaderOpenOptions& options) {
    if (!book) return nullptr;
    run.delegate->presentBook(book, false);
    auto reader = run.delegate->bookController();
    const bool ready = reader && waitForReader(*reader, options);
    EXPECT_TRUE(ready) << book->title() << " did not open";
    if (!ready) return nullptr;
    if (options.hideControls) reader->setControlsVisible(false, true, false);
    return reader;
}

std::shared_ptr<FVBookController> openBook(testsupport::SimulatedRun& run, const std::string& file,
                                           const ReaderOpenOptions& options) {
    return presentBook(run, importBook(file), options);
}

}  // namespace readertest
