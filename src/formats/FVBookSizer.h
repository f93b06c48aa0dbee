#pragma once
// Measures the sizes of a book's sections (bytes of text, or images), which turn a section
// and page into a position in the whole book.
//
// calculateSectionSizes() is synchronous on the caller's thread; the background form runs
// it on a thread of its own at the lowest priority and calls the completion on the main
// thread (dropped when the run was cancelled or restarted). cancelSize() waits, on the main
// thread, until the work has stopped. A running sizer is kept alive by its own thread, so an
// owner that lets go of it mid-run cancels it first.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FVBookWorkerThread.h"

class FVBookContent;

class FVBookSizer : public std::enable_shared_from_this<FVBookSizer> {
public:
    using Completion = std::function<void(FVBookSizer&)>;

    explicit FVBookSizer(std::shared_ptr<FVBookContent> content);
    virtual ~FVBookSizer();
    FVBookSizer(const FVBookSizer&) = delete;
    FVBookSizer& operator=(const FVBookSizer&) = delete;

    const std::shared_ptr<FVBookContent>& bookContent() const { return content_; }
    // One size per section; empty until sizing succeeded.
    std::vector<std::uint64_t> sectionSizes() const;
    bool sizing() const { return worker_.running(); }
    bool sizeCanceled() const { return worker_.canceled(); }
    std::optional<std::string> sizeError() const;

    // Answers whether there is at least one size; NO at once when sizes exist or sizing runs.
    bool calculateSectionSizes();
    void calculateSectionSizesInBackgroundWithCompletionTarget(Completion completion);
    // Main thread. Answers whether sizing was stopped before it had sizes.
    bool cancelSize();

protected:
    // The format's work, on the sizing thread; polls sizeCanceled(). May throw core::Exception.
    virtual std::optional<std::vector<std::uint64_t>> calculateSectionSizesInternal() { return std::nullopt; }

private:
    void runSizing();

    FVBookWorkerThread worker_;
    std::shared_ptr<FVBookContent> content_;
    mutable std::mutex mutex_;
    std::vector<std::uint64_t> sectionSizes_;
    std::optional<std::string> sizeError_;
};
