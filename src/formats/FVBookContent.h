#pragma once
// An opened book, as every format hands it to the rest of the program: where it lies, its
// metadata, sections, contents, images and cover, and the workers that unpack, size and
// search it. A format subclasses it and overrides the hooks below (base answers: nil, 0).
//
// Content is made on the translation thread and then shared: the reading screen uses it on
// the main thread while the exploder, sizer and searcher threads read it. path, original
// path and the exploded flags are guarded, since unpacking changes them while others read;
// every accessor may be called on any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Value.h"

class FVBookNavigationPoint;
class FVBookExploder;
class FVBookSearcher;
class FVBookSizer;

class FVBookContent : public std::enable_shared_from_this<FVBookContent> {
public:
    // A folder at path makes the content explodable and already exploded.
    FVBookContent(const std::string& path, const std::string& cacheDirectory);
    virtual ~FVBookContent();
    FVBookContent(const FVBookContent&) = delete;
    FVBookContent& operator=(const FVBookContent&) = delete;

    // Where the content now lies: the book file, or its folder once unpacked.
    std::string path() const;
    void setPath(const std::string& path);
    // The file the content was made from; nil when it is the same as path.
    std::optional<std::string> originalPath() const;
    // Trimmed of white space; blank stores nil.
    void setOriginalPath(const std::optional<std::string>& path);
    std::string cacheDirectory() const;
    void setCacheDirectory(const std::string& directory);
    bool explodable() const;
    void setExplodable(bool explodable);
    bool exploded() const;
    void setExploded(bool exploded);

    // Path and exploded flag read together, as one consistent state.
    struct Location {
        std::string path;
        bool exploded = false;
    };
    Location location() const;
    // Unpacking has moved the content into folder: path, exploded and (when removed names
    // the original path) the original path change in one step.
    void setExplodedPath(const std::string& folder, const std::optional<std::string>& removed);

    // The class name the page view is found by (a format's content answers its own).
    virtual std::string className() const { return "FVBookContent"; }

    virtual std::optional<std::string> contentType() const { return std::nullopt; }
    virtual std::optional<std::string> title() const { return std::nullopt; }
    virtual std::optional<std::string> identifier() const { return std::nullopt; }
    virtual std::optional<std::string> creator() const { return std::nullopt; }
    virtual std::optional<std::string> language() const { return std::nullopt; }
    virtual std::optional<std::string> date() const { return std::nullopt; }
    virtual std::optional<std::string> publisher() const { return std::nullopt; }
    virtual std::optional<std::string> description() const { return std::nullopt; }
    virtual std::optional<std::set<std::string>> subjects() const { return std::nullopt; }
    virtual std::optional<std::string> customBookViewClassName() const { return std::nullopt; }
    // Whether the book's pages turn from right to left (its next page lies to the left).
    virtual bool pageProgressionIsRightToLeft() const { return false; }
    // May read the book file: any thread, not the main thread for large books.
    virtual std::optional<core::Data> coverData() { return std::nullopt; }
    virtual std::optional<core::Data> imageDataAtIndex(int /*index*/) { return std::nullopt; }
    virtual std::optional<core::Date> expirationDate() const { return std::nullopt; }
    virtual std::optional<std::string> loanData() const { return std::nullopt; }
    virtual int sectionCount() const { return 0; }
    virtual std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> navigationPoints() {
        return std::nullopt;
    }
    // New workers on this content (null when the format has none).
    virtual std::shared_ptr<FVBookExploder> exploder() { return nullptr; }
    virtual std::shared_ptr<FVBookSearcher> searcher() { return nullptr; }
    virtual std::shared_ptr<FVBookSizer> sizer() { return nullptr; }

private:
    mutable std::mutex mutex_;
    std::string path_;
    std::optional<std::string> originalPath_;
    std::string cacheDirectory_;
    bool explodable_ = false;
    bool exploded_ = false;
};
