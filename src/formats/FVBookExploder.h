#pragma once
// Unpacks a book into a folder (the book's optimised copy, or a download's ".explode"
// folder) and moves its content there.
//
// explode() is synchronous on the caller's thread; the background form runs it on a thread
// of its own at normal priority and calls the completion on the main thread (dropped
// when the run was cancelled or restarted). cancelExplode() waits, on the main thread,
// until the work has stopped. A running exploder is kept alive by its own thread, so an
// owner that lets go of it mid-run cancels it first.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "FVBookWorkerThread.h"

class FVBookContent;

class FVBookExploder : public std::enable_shared_from_this<FVBookExploder> {
public:
    using Completion = std::function<void(FVBookExploder&)>;

    // The most a book may unpack to. The largest books people read unpack to some hundreds
    // of megabytes, mostly pictures; a book that claims more is refused before anything is
    // written, so that a small archive cannot fill the disk.
    static constexpr std::uint64_t MaxUnpackedSize = 2ull << 30;
    // The refusal: "This book unpacks to more than 2 GB."
    static std::string unpackedSizeError();

    explicit FVBookExploder(std::shared_ptr<FVBookContent> content);
    virtual ~FVBookExploder();
    FVBookExploder(const FVBookExploder&) = delete;
    FVBookExploder& operator=(const FVBookExploder&) = delete;

    const std::shared_ptr<FVBookContent>& bookContent() const { return content_; }
    // The target folder.
    std::string directory() const;
    void setDirectory(const std::string& directory);
    // Keep the book file and copy from it, rather than remove it afterwards.
    bool copy() const { return copy_; }
    void setCopy(bool copy) { copy_ = copy; }
    bool exploding() const { return worker_.running(); }
    bool explodeCanceled() const { return worker_.canceled(); }
    std::optional<std::string> explodeError() const;
    // For the format's work: the failure text of this run.
    void setExplodeError(const std::optional<std::string>& error);

    // Answers whether the content is exploded afterwards; NO at once unless the content is
    // explodable, not yet exploded and no unpacking runs.
    bool explode();
    void explodeInBackgroundWithCompletionTarget(Completion completion);
    // Main thread. Answers whether unpacking was stopped before the content was exploded.
    bool cancelExplode();

protected:
    // The format's work, on the unpacking thread; polls explodeCanceled().
    virtual void explodeInternal() {}

private:
    bool canBegin() const;
    void runExplode();

    FVBookWorkerThread worker_;
    std::shared_ptr<FVBookContent> content_;
    mutable std::mutex mutex_;
    std::string directory_;
    std::atomic<bool> copy_{false};
    std::optional<std::string> explodeError_;
};
