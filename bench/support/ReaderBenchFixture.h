#pragma once
// The reading screen as the reader benchmarks find it: a book imported into a library in a
// folder of the run's own, open on the reading screen in a window of the asked size, a page
// of text settled and the controls hidden. Also the generated one-section books of a given
// size that the long-section runs read. Main thread only.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FVBookController.h"
#include "FVLibrary.h"
#include "platform/ui/Window.h"

namespace readerbench {

// Shown, not loading, and its page view done loading too.
bool settled(const FVBookController& reader);

// The files of an EPUB with one section of about megabytes of running text, by their path in
// the book; identifier names the book in its package, so that each import is a book of its own.
std::vector<std::pair<std::string, std::string>> generatedSectionBook(int megabytes, const std::string& identifier);
// The same book packed into file, as a reader gets it; false when it could not be written.
bool writeGeneratedSectionBook(const std::string& file, int megabytes, const std::string& identifier);

// Where the book opens: a section (the last one when the book has fewer) and a page in it.
struct Place {
    int section = 8;
    double page = 2.0;
};

// Shows page (1 the first; past the end, the last) of section on the open reader and waits until
// it has settled there; false when it did not get there.
bool showPage(FVBookController& reader, int section, double page);

// A reading screen with its book, its library and its window; error says why it is not open.
struct OpenReader {
    std::shared_ptr<FVLibrary> library;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVBookController> reader;
    std::string error;

    OpenReader() = default;
    OpenReader(const OpenReader&) = delete;
    OpenReader& operator=(const OpenReader&) = delete;
    // Closes the book and the window, and gives up the shared library.
    ~OpenReader();
};

// Imports the book at file (which the library takes over: pass a copy) into a new library in
// folder, whose container the run then uses, and opens it on the reading screen in a window
// of width x height at place. The settings the benchmark wants are set before.
std::unique_ptr<OpenReader> openReader(const std::string& folder, const std::string& file, int width, int height,
                                       Place place = {});

// The same with a copy of the corpus EPUB name (the error says so when the corpus is missing).
std::unique_ptr<OpenReader> openCorpusReader(const std::string& folder, const std::string& name, int width, int height,
                                             Place place = {});

// The open reader, or null after marking the benchmark skipped with the reader's error.
OpenReader* readerOrSkip(benchmark::State& state, OpenReader* open);

// One picture of the page container a round: the yardstick of the reader benchmarks, since a
// loaded machine stretches every figure. Answers the mean seconds a picture (0 when skipped).
double containerSnapshot(benchmark::State& state, OpenReader* open);

// A benchmark program over the reading screen: GTK without the accessibility bus, a temporary
// folder for the run (benchlibrary::gRoot), the benchmarks, then closeReaders closes whatever
// the program kept open before the folder goes.
int runReaderBenchmarks(int argc, char** argv, const char* folderTemplate, void (*closeReaders)());

}  // namespace readerbench
