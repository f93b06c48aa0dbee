#pragma once
// An opened EPUB book, read from its ZIP file or from the folder it was unpacked into. Its
// sections are the spine of the package; it answers the metadata, the bytes and paths of
// sections, the contents per section, the cover and images, and makes its unpacker.
//
// Opening (the constructor) parses the package, or reads the metadata cache, and throws
// core::Exception "FVBookContentException" for a book it cannot read. Every other
// operation may be called on any thread: reads from a ZIP book open the file each time (the
// directory read once while the file stays the same), and unpacking switches the content to
// its folder in one step.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FVBookContent.h"
#include "platform/core/Value.h"

class FVOPFMetaData;
class FVEPUBBookNavigationPoint;
class FVBookExploder;
class ZipArchive;

class FVEPUBBookContent : public FVBookContent {
public:
    FVEPUBBookContent(const std::string& path, const std::string& cacheDirectory,
                      std::shared_ptr<ZipArchive> openZipArchive = nullptr);
    ~FVEPUBBookContent() override;

    const std::shared_ptr<FVOPFMetaData>& metaData() const { return metaData_; }

    std::optional<std::string> contentType() const override;
    void setContentType(const std::optional<std::string>& type);
    std::optional<std::string> title() const override;
    std::optional<std::string> identifier() const override;
    std::optional<std::string> creator() const override;
    std::optional<std::string> language() const override;
    std::optional<std::string> date() const override;
    std::optional<std::string> publisher() const override;
    std::optional<std::string> description() const override;
    std::optional<std::set<std::string>> subjects() const override;
    std::string className() const override { return "FVEPUBBookContent"; }
    std::optional<std::string> customBookViewClassName() const override;
    // The spine's page-progression-direction is "rtl".
    bool pageProgressionIsRightToLeft() const override;
    std::optional<core::Data> coverData() override;
    // The index-th image of the manifest in document order, the cover left out.
    std::optional<core::Data> imageDataAtIndex(int index) override;
    int sectionCount() const override;
    std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> navigationPoints() override;
    std::shared_ptr<FVBookExploder> exploder() override;
    // An FVEPUBBookSearcher and an FVEPUBBookSizer on this content.
    std::shared_ptr<FVBookSearcher> searcher() override;
    std::shared_ptr<FVBookSizer> sizer() override;

    std::optional<core::Data> dataForSection(int section);
    // The media type the manifest gives the section's item, lower-cased ("" when it gives none);
    // throws as sectionZipPathAtIndex does.
    std::string mediaTypeForSection(int section) const;
    // The section's entry path, or in an unpacked book its file.
    std::string pathForSection(int section);
    // Throws for an index outside the spine or a spine entry the manifest lacks.
    std::string sectionZipPathAtIndex(int section) const;
    // The first section whose path ends with path (link paths, decoded or not, with "./"
    // and "../" resolved); core::NotFound when none does.
    std::size_t sectionWithPath(const std::string& path) const;
    // Nil for a section without points; throws for an index outside the spine.
    std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> navigationPointsInSection(int section);
    // An entry's bytes (the decoded name tried after the raw one); nil when missing. Throws
    // FVBookContentException for an entry larger than ZipArchive::MaxDataSize, which is
    // never read into memory.
    std::optional<core::Data> dataAtPath(const std::string& entryPath,
                                         const std::shared_ptr<ZipArchive>& openZipArchive = nullptr) const;
    // An archive over path; throws when it does not open or holds nothing.
    std::shared_ptr<ZipArchive> createZipArchive() const;
    // Saves the metadata to the cache folder.
    void cacheMetaData() const;
    // Unpacks the book into directory (see FVEPUBBookExploder); false, with the exploder's
    // error set and no folder left behind, when it cannot.
    bool explodeToDirectory(const std::string& directory, bool copy, FVBookExploder* exploder);

    // The file of an entry path inside an unpacked book; nil when either is empty or the
    // entry path would lead outside the folder.
    static std::optional<std::string> explodedPathInDirectory(const std::string& directory,
                                                              const std::string& entryPath);
    // Whether path, with every link resolved, still lies inside folder (and is not folder itself).
    static bool pathStaysInsideDirectory(const std::string& folder, const std::string& path);
    // Receives the byte length of every section's file after unpacking (not for picture
    // books, which are measured in images). Unset, the EPUB sizer's section-size cache is
    // written; tests may put their own writer in its place.
    using SectionSizeCacheWriter =
        std::function<void(const std::vector<std::uint64_t>& sizes, const std::string& cacheDirectory)>;
    static void setSectionSizeCacheWriter(SectionSizeCacheWriter writer);

private:
    std::optional<core::Data> rawDataAtPath(const std::string& entryPath,
                                            const std::shared_ptr<ZipArchive>& openZipArchive) const;
    void checkSectionIndex(int section) const;
    // The archive of the book file for reads that bring none of their own; call with archiveMutex_ held.
    std::shared_ptr<ZipArchive> keptZipArchive() const;
    std::string bookName() const;
    // Fills the metadata's navigation points from the NCX, or from the navigation document
    // when the NCX is missing, unreadable or empty.
    void readTableOfContents(const std::shared_ptr<ZipArchive>& archive);

    std::shared_ptr<FVOPFMetaData> metaData_;
    mutable std::mutex mutex_;
    mutable std::mutex archiveMutex_;
    mutable std::shared_ptr<ZipArchive> keptArchive_;
    mutable std::array<std::int64_t, 5> keptIdentity_{};  // device, inode, size and time of the file it was read from
    std::optional<std::string> contentType_;
    bool sectionPointsBuilt_ = false;
    std::vector<std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>>> sectionPoints_;
};
