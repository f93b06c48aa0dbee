/*
 * Runs a format's section measuring at most once at a time and keeps its sizes or its failure
 * text. Both entry points claim the run with worker_.begin() and go through runSizing(), which
 * stores the outcome under mutex_ and then releases the worker.
 */
#include "FVBookSizer.h"

#include "FVBookContent.h"
#include "platform/core/Errors.h"

FVBookSizer::FVBookSizer(std::shared_ptr<FVBookContent> content) : content_(std::move(content)) {}

FVBookSizer::~FVBookSizer() = default;

std::vector<std::uint64_t> FVBookSizer::sectionSizes() const {
    std::lock_guard lock(mutex_);
    return sectionSizes_;
}

std::optional<std::string> FVBookSizer::sizeError() const {
    std::lock_guard lock(mutex_);
    return sizeError_;
}

bool FVBookSizer::calculateSectionSizes() {
    // Sizes are checked first because a successful begin() must be matched by the end() in
    // runSizing().
    if (!sectionSizes().empty() || !worker_.begin()) return false;
    runSizing();
    return !sectionSizes().empty();
}

void FVBookSizer::runSizing() {
    {
        std::lock_guard lock(mutex_);
        sizeError_.reset();
    }
    std::optional<std::vector<std::uint64_t>> sizes;
    std::optional<std::string> failure;
    try {
        // Called without the mutex, so getters do not wait for it. After a cancel it must return
        // nullopt: a partial list would be kept as complete.
        sizes = calculateSectionSizesInternal();
    } catch (const core::Exception& e) {
        failure = e.reason();
    } catch (const std::exception& e) {
        failure = std::string(e.what());
    }
    {
        std::lock_guard lock(mutex_);
        if (sizes) sectionSizes_ = std::move(*sizes);
        if (failure) sizeError_ = std::move(failure);
    }
    worker_.end();
}

void FVBookSizer::calculateSectionSizesInBackgroundWithCompletionTarget(Completion completion) {
    auto self = shared_from_this();
    auto report = [self, completion = std::move(completion)] {
        if (completion) completion(*self);
    };
    if (!sectionSizes().empty() || !worker_.begin()) {
        worker_.reportOnly(std::move(report));
        return;
    }
    // Sizing is the one background work nobody waits for.
    worker_.start(
        true, [self] { self->runSizing(); }, std::move(report),
        [self](const std::string& reason) {
            std::lock_guard lock(self->mutex_);
            self->sizeError_ = reason;
        });
}

bool FVBookSizer::cancelSize() {
    if (!worker_.cancelAndWait()) return false;
    // A cancel that comes after the sizes were stored changes nothing: the flag is cleared again
    // and the answer is NO.
    bool nothing = sectionSizes().empty();
    worker_.setCanceled(nothing);
    return nothing;
}
