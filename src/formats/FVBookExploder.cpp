/*
 * Runs a format's explodeInternal() on the caller's thread or a worker's. Both routes pass
 * canBegin() and worker_.begin(), then share runExplode(). Success is read from the content's
 * exploded flag, not from a missing error text.
 */
#include "FVBookExploder.h"

#include "FVBookContent.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

FVBookExploder::FVBookExploder(std::shared_ptr<FVBookContent> content) : content_(std::move(content)) {}

FVBookExploder::~FVBookExploder() = default;

std::string FVBookExploder::unpackedSizeError() {
    // Shifting right by 30 turns bytes into whole GB: 2ull << 30 gives 2.
    return core::fillPlaceholders(core::L("This book unpacks to more than %@ GB."),
                                  {std::to_string(MaxUnpackedSize >> 30)});
}

std::string FVBookExploder::directory() const {
    std::lock_guard lock(mutex_);
    return directory_;
}

void FVBookExploder::setDirectory(const std::string& directory) {
    std::lock_guard lock(mutex_);
    directory_ = directory;
}

std::optional<std::string> FVBookExploder::explodeError() const {
    std::lock_guard lock(mutex_);
    return explodeError_;
}

void FVBookExploder::setExplodeError(const std::optional<std::string>& error) {
    std::lock_guard lock(mutex_);
    explodeError_ = error;
}

bool FVBookExploder::canBegin() const {
    return content_ && content_->explodable() && !content_->exploded();
}

bool FVBookExploder::explode() {
    // canBegin() comes first, so refused content never begins a run that would need worker_.end();
    // it also rules out a null content_ below.
    if (!canBegin() || !worker_.begin()) return false;
    runExplode();
    return content_->exploded();
}

void FVBookExploder::runExplode() {
    setExplodeError(std::nullopt);
    try {
        // A failure becomes this run's error text, and control still reaches worker_.end().
        explodeInternal();
    } catch (const core::Exception& e) {
        setExplodeError(e.reason());
    } catch (const std::exception& e) {
        setExplodeError(std::string(e.what()));
    }
    worker_.end();
}

void FVBookExploder::explodeInBackgroundWithCompletionTarget(Completion completion) {
    // The callbacks share ownership, keeping this object alive until they are let go.
    auto self = shared_from_this();
    auto report = [self, completion = std::move(completion)] {
        if (completion) completion(*self);
    };
    if (!canBegin() || !worker_.begin()) {
        // A refused start still hands over the completion.
        worker_.reportOnly(std::move(report));
        return;
    }
    // Unpacking is work the reader waits for: normal priority.
    worker_.start(
        false, [self] { self->runExplode(); }, std::move(report),
        [self](const std::string& reason) { self->setExplodeError(reason); });
}

bool FVBookExploder::cancelExplode() {
    if (!worker_.cancelAndWait()) return false;
    // Unpacking may have finished before the stop took hold; the run then doesn't count as
    // canceled.
    bool nothing = !content_ || !content_->exploded();
    worker_.setCanceled(nothing);
    return nothing;
}
