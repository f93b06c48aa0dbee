#pragma once
// The parsed package of an EPUB book: Dublin Core metadata, the manifest (by id and in
// document order), the spine, the table-of-contents, navigation-document and cover items, and
// the navigation points read from the NCX (or the navigation document). It is saved to the book's cache folder as the file "metadata"
// so that later openings skip the parsing.
//
// Filled on one thread while the book opens, then shared read-only; navigationPoints()
// sorts and links the points once, under a lock, so it may be called from any thread.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FVEPUBBookNavigationPoint.h"
#include "FVOPFItem.h"

class FVOPFMetaData : public std::enable_shared_from_this<FVOPFMetaData> {
public:
    // The format of objects made (and saved) by this program.
    static constexpr int CurrentVersion = 4;

    static std::shared_ptr<FVOPFMetaData> create();

    int metaDataVersion() const { return metaDataVersion_; }
    bool isMetaDataVersionCurrent() const { return metaDataVersion_ == CurrentVersion; }
    const std::string& metaDataPath() const { return metaDataPath_; }
    void setMetaDataPath(const std::string& path) { metaDataPath_ = path; }
    // The package document's folder inside the package; empty at the top.
    const std::string& basePath() const { return basePath_; }
    void setBasePath(const std::string& path) { basePath_ = path; }

    std::optional<std::string> title, identifier, creator, language, date, publisher, description;
    std::optional<std::string> pictureBookContentMode;
    // The spine's page-progression-direction ("rtl", "ltr", "default"), lower-cased; nil when not given.
    std::optional<std::string> pageProgressionDirection;
    // Pages turn from right to left: the spine says "rtl".
    bool pageProgressionIsRightToLeft() const { return pageProgressionDirection == "rtl"; }

    const std::set<std::string>& subjects() const { return subjects_; }
    const std::map<std::string, std::shared_ptr<FVOPFItem>>& items() const { return items_; }
    // The manifest in document order.
    const std::vector<std::shared_ptr<FVOPFItem>>& orderedItems() const { return orderedItems_; }
    std::shared_ptr<FVOPFItem> itemWithId(const std::string& itemId) const;
    const std::vector<std::string>& spine() const { return spine_; }
    const std::shared_ptr<FVOPFItem>& ncx() const { return ncx_; }
    // The EPUB 3 navigation document (the item marked "nav"): the contents of a book whose
    // NCX is missing or unreadable.
    const std::shared_ptr<FVOPFItem>& navigationDocument() const { return navigationDocument_; }
    void setNavigationDocument(std::shared_ptr<FVOPFItem> item) { navigationDocument_ = std::move(item); }
    const std::shared_ptr<FVOPFItem>& cover() const { return cover_; }
    void setCover(std::shared_ptr<FVOPFItem> item) { cover_ = std::move(item); }

    // href under the base path, unless the base path is empty or href already lies in it.
    std::string prependBasePath(const std::string& href) const;
    // Kept under its id (a later item with the same id replaces the earlier one); an NCX
    // item becomes the table of contents.
    void addItem(std::shared_ptr<FVOPFItem> item);
    void addSpineEntry(const std::string& idref);
    void addSubject(const std::string& subject);
    void addNavigationPoint(std::shared_ptr<FVEPUBBookNavigationPoint> point);
    void removeNavigationPoints();
    // Sorted by order and linked to their parents.
    std::vector<std::shared_ptr<FVEPUBBookNavigationPoint>> navigationPoints() const;

    std::string descriptionText() const;

    // The saved form: our own versioned binary layout.
    std::string archivedData() const;
    // Null when the bytes are not a saved package of any version we can read.
    static std::shared_ptr<FVOPFMetaData> unarchive(const std::string& bytes);

private:
    FVOPFMetaData() = default;
    void linkParents() const;

    int metaDataVersion_ = CurrentVersion;
    std::string metaDataPath_;
    std::string basePath_;
    std::set<std::string> subjects_;
    std::map<std::string, std::shared_ptr<FVOPFItem>> items_;
    std::vector<std::shared_ptr<FVOPFItem>> orderedItems_;
    std::vector<std::string> spine_;
    std::shared_ptr<FVOPFItem> ncx_;
    std::shared_ptr<FVOPFItem> navigationDocument_;
    std::shared_ptr<FVOPFItem> cover_;
    mutable std::mutex pointsMutex_;
    mutable std::vector<std::shared_ptr<FVEPUBBookNavigationPoint>> navPoints_;
    mutable bool sorted_ = false;
};
