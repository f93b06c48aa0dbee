#pragma once
// Measures each section of an EPUB book, so that the reading screen can turn a section and page into a place in the
// whole book: the bytes of the section's file, or for a picture book the number of its images. The sizes are cached in
// the book's cache folder ("section-sizes"), where unpacking also leaves them.
//
// The measuring runs on the sizing thread (see FVBookSizer); cacheSectionSizes() may be called on any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookSizer.h"

class FVEPUBBookContent;

class FVEPUBBookSizer : public FVBookSizer {
public:
    enum class Unit { Bytes, Images };
    static constexpr const char* CacheFileName = "section-sizes";

    explicit FVEPUBBookSizer(std::shared_ptr<FVEPUBBookContent> content);

    // Writes the sizes, with their unit, to "section-sizes" in directory (nothing when the directory is empty).
    static void cacheSectionSizes(const std::vector<std::uint64_t>& sizes, const std::string& directory,
                                  Unit unit = Unit::Bytes);
    // The cached sizes when there is a cache of that unit with one size per section.
    static std::optional<std::vector<std::uint64_t>> cachedSectionSizes(const std::string& directory, Unit unit,
                                                                        std::size_t sectionCount);

protected:
    // Sizing thread.
    std::optional<std::vector<std::uint64_t>> calculateSectionSizesInternal() override;

private:
    // May throw core::Exception for a spine entry that cannot be read.
    std::uint64_t sectionSize(int section, bool pictureBook) const;

    std::shared_ptr<FVEPUBBookContent> epub_;
};
