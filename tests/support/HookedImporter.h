/*
 * Passes each import call on to the shared library, which is looked up at the moment of the call,
 * so it follows whichever library is installed by then. Only the batch import runs the test's step
 * first.
 */
#pragma once
// The library's own import for the downloads, with a step of the test's run before each
// batch of books goes in (it is told the batch's time budget).
#include <functional>
#include <memory>
#include <utility>

#include "FVCatalogEntryImporter.h"
#include "FVLibrary.h"

namespace testsupport {

class HookedImporter : public FVCatalogEntryImporter {
public:
    explicit HookedImporter(std::function<void(double budget)> before) : before_(std::move(before)) {}
    // A single import goes straight through without running the step.
    std::shared_ptr<FVBook> importBookWithContent(const std::shared_ptr<FVBookContent>& content,
                                                  const std::string& source, bool copy,
                                                  const std::optional<core::Data>& imageData,
                                                  const std::optional<core::Data>& thumbnailData,
                                                  const std::string& uuid, const std::string& title,
                                                  const std::string& author) override {
        return FVLibrary::sharedLibrary()->importBookWithContent(content, source, copy, imageData, thumbnailData, uuid,
                                                                 title, author);
    }
    void importBooksWithContent(std::vector<FVBookImport>& items, double budget,
                                const std::function<void(FVBookImport&)>& settled) override {
        // Runs synchronously, so its effects are in place before the library sees any item. The
        // check allows an empty function, which would throw if called. An exception from the step
        // keeps the batch from being imported.
        if (before_) before_(budget);
        FVLibrary::sharedLibrary()->importBooksWithContent(items, budget, settled);
    }
    void setDescription(const std::string& description, const std::shared_ptr<FVBook>& book) override {
        FVLibrary::sharedLibrary()->setDescription(description, book);
    }

private:
    std::function<void(double)> before_;
};

}  // namespace testsupport
