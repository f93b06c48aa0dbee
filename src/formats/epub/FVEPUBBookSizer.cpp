/*
 * Produces one size per section, in spine order, for placing the reader in the whole book. The
 * sizing call picks the unit from the kind of book, then asks the cache for a list that fits both
 * that unit and the section count. Only when there is none does it measure section by section, and
 * a completed measurement is written back under the same unit, so the next sizing can skip the
 * work.
 */
#include "FVEPUBBookSizer.h"

#include <filesystem>

#include "FVEPUBBookContent.h"
#include "FVEPUBPath.h"
#include "FVXHTMLParser.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "zip/ZipArchive.h"

namespace {

// These words are stored in the cache file and compared when it is read, so changing one makes
// existing caches of that unit count as missing.
const char* unitName(FVEPUBBookSizer::Unit unit) { return unit == FVEPUBBookSizer::Unit::Images ? "images" : "bytes"; }

}  // namespace

FVEPUBBookSizer::FVEPUBBookSizer(std::shared_ptr<FVEPUBBookContent> content)
    : FVBookSizer(content), epub_(std::move(content)) {}

void FVEPUBBookSizer::cacheSectionSizes(const std::vector<std::uint64_t>& sizes, const std::string& directory,
                                        Unit unit) {
    if (directory.empty()) return;
    core::Array list;
    list.reserve(sizes.size());
    for (auto size : sizes) list.emplace_back(static_cast<long long>(size));
    core::Dictionary root{{"unit", core::Value(unitName(unit))}, {"sizes", core::Value(std::move(list))}};
    // A failed write is only logged: the caller still has its sizes, and without a usable cache
    // they are measured again next time.
    if (!core::Paths::createDirectories(directory) ||
        !core::PropertyList::writeFile(core::Paths::join(directory, CacheFileName), core::Value(std::move(root))))
        core::log("Cannot write the section sizes to " + directory);
}

std::optional<std::vector<std::uint64_t>> FVEPUBBookSizer::cachedSectionSizes(const std::string& directory, Unit unit,
                                                                              std::size_t sectionCount) {
    if (directory.empty()) return std::nullopt;
    std::string path = core::Paths::join(directory, CacheFileName);
    if (!core::Paths::exists(path)) return std::nullopt;
    auto root = core::PropertyList::readFile(path);
    // A cache of another unit, or made for another spine, would place the reader wrongly.
    if (!root || !(*root)["unit"].isString() || (*root)["unit"].string() != unitName(unit)) return std::nullopt;
    const core::Value& list = (*root)["sizes"];
    // The list is matched to sections by index alone, so 12 sizes for a spine of 13 sections are
    // refused. An empty list is refused too, even for a count of 0.
    if (!list.isArray() || list.array().empty() || list.array().size() != sectionCount) return std::nullopt;
    std::vector<std::uint64_t> sizes;
    sizes.reserve(sectionCount);
    for (const auto& v : list.array()) {
        // One bad entry rejects the whole list, since skipping it would shift the sizes of the
        // sections after it. A negative number must not reach the cast, where -1 would become
        // 18446744073709551615.
        if (!v.isInteger() || v.integer() < 0) return std::nullopt;
        sizes.push_back(static_cast<std::uint64_t>(v.integer()));
    }
    return sizes;
}

std::optional<std::vector<std::uint64_t>> FVEPUBBookSizer::calculateSectionSizesInternal() {
    const bool pictureBook = epub_->customBookViewClassName().has_value();
    const Unit unit = pictureBook ? Unit::Images : Unit::Bytes;
    const int count = epub_->sectionCount();
    const std::string cache = epub_->cacheDirectory();
    if (auto cached = cachedSectionSizes(cache, unit, static_cast<std::size_t>(std::max(count, 0)))) return cached;

    std::vector<std::uint64_t> sizes;
    sizes.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        // Leaving here also skips the cache write below, so a cancelled run never stores a partial
        // list.
        if (sizeCanceled()) return std::nullopt;
        std::uint64_t size = 0;
        try {
            size = sectionSize(i, pictureBook);
        } catch (const core::Exception& e) {
            // A spine entry the manifest lacks has nothing to measure; the rest still counts.
            core::log("Sizing " + epub_->cacheDirectory() + ": section " + std::to_string(i) + ": " + e.reason());
        }
        // Pushed even when measuring threw and the size is still 0, which keeps entry i the size
        // of section i.
        sizes.push_back(size);
    }
    cacheSectionSizes(sizes, cache, unit);
    return sizes;
}

std::uint64_t FVEPUBBookSizer::sectionSize(int i, bool pictureBook) const {
    std::uint64_t size = 0;
    if (pictureBook) {
        if (auto data = epub_->dataForSection(i)) {
            FVXHTMLParser parser(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
            if (auto images = parser.parseImages()) size = images->imageSrcs.size();
        }
    } else if (epub_->exploded()) {
        std::string path = epub_->pathForSection(i);
        // With an error code file_size does not throw; its own exception type would slip past the
        // caller's handler. A file that cannot be measured counts 0.
        std::error_code ec;
        if (!path.empty()) {
            auto bytes = std::filesystem::file_size(path, ec);
            if (!ec) size = bytes;
        }
    } else {
        // The directory's size, which the reader holds the entry to: nothing is inflated.
        auto archive = epub_->createZipArchive();
        const std::string path = epub_->sectionZipPathAtIndex(i);
        auto entrySize = archive->sizeOfEntryNamed(path);
        // The name is tried as written first, then decoded: "a%20b.xhtml" is looked up again as "a
        // b.xhtml". A section found under neither name counts 0.
        if (!entrySize)
            if (auto decoded = FVEPUBPath::percentDecoded(path)) entrySize = archive->sizeOfEntryNamed(*decoded);
        size = entrySize.value_or(0);
    }
    return size;
}
