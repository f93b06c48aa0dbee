#pragma once
// The one way the checks open a book into a reading screen and wait for it: a book imported
// into a library, handed either to the shell of a simulated run (as a choice in the library
// hands it) or to a reader of the check's own, then waited for until the page shows as the
// check needs it. An opening in a run fails the check (EXPECT) when the import or the wait
// fails and answers null, so that a check can stop there; one in a reader of the check's own
// answers false and leaves the verdict to the check. Main thread only.
#include <functional>
#include <memory>
#include <string>

class FVBook;
class FVBookController;
class FVLibrary;

namespace testsupport {
struct SimulatedRun;
}

namespace readertest {

struct ReaderOpenOptions {
    enum class Until {
        // A rendered page, with no load running in the reader or its page view.
        Rendered,
        // That, and the gesture surface takes input.
        TakingInput,
        // That, and no turn or slide runs and no screen picture covers the page.
        Rested,
    };
    Until until = Until::Rendered;
    // How long the first page may take (a web view on a busy machine takes its time).
    double timeout = 60;
    // Whether the page view's own load counts: a page view that loads its neighbours for as
    // long as it shows may say it loads while its page is up.
    bool pageViewIdle = true;
    // What else the check waits for (the page view's kind, a section found).
    std::function<bool(const FVBookController&)> alsoUntil;
    // The controls go once the page shows, as they would after a while.
    bool hideControls = false;
};

// Whether the reader shows its page as the options ask, now; and the wait for it.
bool readerReady(const FVBookController& reader, const ReaderOpenOptions& options = {});
bool waitForReader(const FVBookController& reader, const ReaderOpenOptions& options = {});

// Imports the file into the library (the shared one when none is given).
std::shared_ptr<FVBook> importBook(const std::string& file, FVLibrary* library = nullptr);

// Hands the book to the shell of the run and answers its reader once ready.
std::shared_ptr<FVBookController> presentBook(testsupport::SimulatedRun& run, const std::shared_ptr<FVBook>& book,
                                              const ReaderOpenOptions& options = {});
// Imports the file into the shared library, then presents it.
std::shared_ptr<FVBookController> openBook(testsupport::SimulatedRun& run, const std::string& file,
                                           const ReaderOpenOptions& options = {});
// Hands the book to a reader of the check's own and waits until it is ready.
bool openInReader(FVBookController& reader, const std::shared_ptr<FVBook>& book, const ReaderOpenOptions& options = {});

}  // namespace readertest
