#include "FVEPUBBookContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "FVBookExploder.h"
#include "FVContainerParser.h"
#include "FVEPUBBookExploder.h"
#include "FVEPUBBookSearcher.h"
#include "FVEPUBBookSizer.h"
#include "FVEPUBPath.h"
#include "FVNCXParser.h"
#include "FVNavigationDocumentParser.h"
#include "FVOPFMetaData.h"
#include "FVOPFParser.h"
#include "FVStringAdditions.h"
#include "platform/core/Errors.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/xml/Parser.h"
#include "zip/ZipArchive.h"

namespace fs = std::filesystem;

namespace {

const char* const kExceptionName = "FVBookContentException";
const char* const kMetaDataFile = "metadata";

[[noreturn]] void raise(const std::string& reason) { throw core::Exception(kExceptionName, reason); }

std::mutex gSizeWriterMutex;
FVEPUBBookContent::SectionSizeCacheWriter gSizeWriter;

std::string megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB"; }

// An entry too large to be read into memory: a clear reason rather than a missing entry.
[[noreturn]] void raiseTooLarge(const std::string& entryPath, const std::string& book, std::uint64_t size) {
    raise("The entry \"" + entryPath + "\" of " + book + " is " + megabytes(size) + ", more than the " +
          megabytes(ZipArchive::MaxDataSize) + " read at once.");
}

std::optional<core::Data> readWholeFile(const std::string& path, const std::string& entryPath,
                                        const std::string& book) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size < 0) return std::nullopt;
    if (static_cast<std::uint64_t>(size) > ZipArchive::MaxDataSize)
        raiseTooLarge(entryPath, book, static_cast<std::uint64_t>(size));
    in.seekg(0);
    core::Data data(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size)) return std::nullopt;
    return data;
}

enum class WriteResult { Written, Damaged, CannotWrite };

// Streams an entry into a file that must not exist yet (never through a link planted at
// its name), a block at a time, so that an entry of any size costs little memory.
WriteResult writeEntryToNewFile(ZipArchive& archive, const std::string& name, const std::string& path,
                                std::uint64_t& size) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    // Failing, errno says why (a full disk is not the book's fault).
    if (fd < 0) return WriteResult::CannotWrite;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int code = errno;
        ::close(fd);
        errno = code;
        return WriteResult::CannotWrite;
    }
    bool ok = false;
    archive.dataForEntryNamedWriteToFile(name, file, &ok);
    const bool writeFailed = std::ferror(file) != 0;
    int code = errno;
    if (std::fclose(file) != 0) {
        code = errno;
    } else if (!writeFailed) {
        code = 0;
    }
    if (code != 0 || writeFailed) {
        errno = code;
        return WriteResult::CannotWrite;
    }
    if (!ok) return WriteResult::Damaged;
    size = archive.sizeOfEntryNamed(name).value_or(0);
    return WriteResult::Written;
}

// Whether path, with every link resolved, still lies inside folder.
bool staysInside(const std::string& folder, const std::string& path) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto r = root.native(), t = target.native();
    return t.size() > r.size() && t.compare(0, r.size(), r) == 0 && (r.back() == '/' || t[r.size()] == '/');
}

// Font obfuscation only scrambles the first bytes of embedded fonts; the text stays readable.
bool onlyObfuscatesFonts(const core::Data& encryptionXML) {
    class Delegate : public xml::ParserDelegate {
    public:
        bool other = false;
        void parserDidStartElement(xml::Parser&, const std::string& name, const std::string&, const std::string&,
                                   const xml::Attributes& attributes) override {
            if (name != "EncryptionMethod") return;
            std::string algorithm = attributes.value("Algorithm").value_or(std::string());
            if (algorithm != "http://www.idpf.org/2008/embedding" && algorithm != "http://ns.adobe.com/pdf/enc#RC")
                other = true;
        }
    } delegate;
    xml::Parser parser(std::string_view(reinterpret_cast<const char*>(encryptionXML.data()), encryptionXML.size()));
    parser.setDelegate(&delegate);
    return parser.parse() && !delegate.other;
}

std::vector<std::string> pathVariants(const std::string& path) {
    std::vector<std::string> out{path};
    if (auto decoded = FVEPUBPath::percentDecoded(path)) out.push_back(*decoded);
    return out;
}

}  // namespace

FVEPUBBookContent::FVEPUBBookContent(const std::string& path, const std::string& cacheDirectory,
                                     std::shared_ptr<ZipArchive> openZipArchive)
    : FVBookContent(path, cacheDirectory) {
    std::shared_ptr<ZipArchive> archive;
    if (!exploded()) {
        archive = openZipArchive ? std::move(openZipArchive) : createZipArchive();
        setOriginalPath(path);
        setExplodable(true);
    }

    if (!cacheDirectory.empty()) {
        std::string cached;
        if (core::Paths::readFile(core::Paths::join(cacheDirectory, kMetaDataFile), cached)) {
            auto m = FVOPFMetaData::unarchive(cached);
            if (m && m->isMetaDataVersionCurrent()) metaData_ = std::move(m);
        }
    }

    if (!metaData_) {
        auto container = dataAtPath("META-INF/container.xml", archive);
        if (!container) raise("Required container.xml file missing from zip: " + bookName());
        if (auto encryption = dataAtPath("META-INF/encryption.xml", archive);
            encryption && !onlyObfuscatesFonts(*encryption))
            raise("The book " + bookName() + " is encrypted (protected by DRM) and cannot be read.");
        auto containerParser = FVContainerParser::parserWithData(*container);
        if (!containerParser) raise("Unable parse container data from zip: " + bookName());
        std::string rootPath = FVEPUBPath::normalize(FVEPUBPath::trimZipPath(containerParser->rootPath()));
        auto opf = dataAtPath(rootPath, archive);
        auto opfParser = opf ? FVOPFParser::parserWithData(*opf, rootPath) : nullptr;
        if (!opfParser) raise("Unable to parse OPF data from zip: " + bookName());
        metaData_ = opfParser->metaData();
        metaData_->setBasePath(FVEPUBPath::folderOf(rootPath));
        readTableOfContents(archive);
        cacheMetaData();
    }
    if (metaData_->spine().empty()) raise("EPUB metadata has no spine.");
}

FVEPUBBookContent::~FVEPUBBookContent() = default;

void FVEPUBBookContent::readTableOfContents(const std::shared_ptr<ZipArchive>& archive) {
    // A table of contents that does not parse is no reason to refuse the book.
    bool ncxRead = false;
    if (const auto& ncx = metaData_->ncx()) {
        const std::string ncxPath = FVEPUBPath::join(metaData_->basePath(), ncx->href());
        try {
            if (auto ncxData = dataAtPath(ncxPath, archive))
                ncxRead = FVNCXParser::populateMetaData(metaData_, *ncxData, ncxPath);
        } catch (const core::Exception& e) {
            core::log("No table of contents for " + bookName() + ": " + e.reason());
        }
    }
    const auto& nav = metaData_->navigationDocument();
    if (!nav || (ncxRead && !metaData_->navigationPoints().empty())) return;
    // Many EPUB 3 books have no NCX, or name one they do not hold: their navigation document
    // has the contents. It replaces what a broken NCX gave, unless it gives nothing itself.
    const auto fromNCX = metaData_->navigationPoints();
    metaData_->removeNavigationPoints();
    const std::string navPath = FVEPUBPath::join(metaData_->basePath(), nav->href());
    try {
        if (auto navData = dataAtPath(navPath, archive))
            FVNavigationDocumentParser::populateMetaData(metaData_, *navData, navPath);
    } catch (const core::Exception& e) {
        core::log("No navigation document for " + bookName() + ": " + e.reason());
    }
    if (metaData_->navigationPoints().empty())
        for (const auto& point : fromNCX) metaData_->addNavigationPoint(point);
}

std::string FVEPUBBookContent::bookName() const { return core::Paths::lastComponent(path()); }

std::shared_ptr<ZipArchive> FVEPUBBookContent::createZipArchive() const {
    auto archive = ZipArchive::archiveWithFile(path());
    if (!archive) raise("Could not open zip file: " + bookName());
    if (archive->numberOfEntries() == 0)
        raise("The ebook file did not contain any data. It may be corrupt: " + bookName());
    return archive;
}

void FVEPUBBookContent::cacheMetaData() const {
    std::string dir = cacheDirectory();
    if (dir.empty() || !metaData_) return;
    std::string bytes = metaData_->archivedData();
    if (!core::Paths::createDirectories(dir) ||
        !core::Paths::writeFileAtomically(core::Paths::join(dir, kMetaDataFile), bytes.data(), bytes.size()))
        core::log("Cannot write the metadata cache of " + bookName() + " in " + dir);
}

// --- metadata -------------------------------------------------------------------------

std::optional<std::string> FVEPUBBookContent::contentType() const {
    std::lock_guard lock(mutex_);
    return contentType_ && !contentType_->empty() ? contentType_ : std::optional<std::string>("ePub");
}

void FVEPUBBookContent::setContentType(const std::optional<std::string>& type) {
    std::lock_guard lock(mutex_);
    contentType_ = type;
}

std::optional<std::string> FVEPUBBookContent::title() const { return metaData_->title; }
std::optional<std::string> FVEPUBBookContent::identifier() const { return metaData_->identifier; }
std::optional<std::string> FVEPUBBookContent::creator() const { return metaData_->creator; }
std::optional<std::string> FVEPUBBookContent::language() const { return metaData_->language; }
std::optional<std::string> FVEPUBBookContent::date() const { return metaData_->date; }
std::optional<std::string> FVEPUBBookContent::publisher() const { return metaData_->publisher; }
std::optional<std::string> FVEPUBBookContent::description() const { return metaData_->description; }
std::optional<std::set<std::string>> FVEPUBBookContent::subjects() const { return metaData_->subjects(); }

std::optional<std::string> FVEPUBBookContent::customBookViewClassName() const {
    if (metaData_->pictureBookContentMode && !metaData_->pictureBookContentMode->empty())
        return std::string("FVEPUBPictureBookView");
    return std::nullopt;
}

bool FVEPUBBookContent::pageProgressionIsRightToLeft() const { return metaData_->pageProgressionIsRightToLeft(); }

std::optional<core::Data> FVEPUBBookContent::coverData() {
    const auto& cover = metaData_->cover();
    if (!cover) return std::nullopt;
    return dataAtPath(cover->path());
}

std::optional<core::Data> FVEPUBBookContent::imageDataAtIndex(int index) {
    if (index < 0) return std::nullopt;
    const auto& cover = metaData_->cover();
    int n = 0;
    for (const auto& item : metaData_->orderedItems()) {
        if (!core::hasPrefix(core::toLower(item->mediaType()), "image/")) continue;
        if (cover && item->itemId() == cover->itemId()) continue;
        if (n++ == index) return dataAtPath(item->path());
    }
    return std::nullopt;
}

int FVEPUBBookContent::sectionCount() const { return static_cast<int>(metaData_->spine().size()); }

std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> FVEPUBBookContent::navigationPoints() {
    auto points = metaData_->navigationPoints();
    return std::vector<std::shared_ptr<FVBookNavigationPoint>>(points.begin(), points.end());
}

std::shared_ptr<FVBookExploder> FVEPUBBookContent::exploder() {
    return std::make_shared<FVEPUBBookExploder>(shared_from_this());
}

std::shared_ptr<FVBookSearcher> FVEPUBBookContent::searcher() {
    return std::make_shared<FVEPUBBookSearcher>(std::static_pointer_cast<FVEPUBBookContent>(shared_from_this()));
}

std::shared_ptr<FVBookSizer> FVEPUBBookContent::sizer() {
    return std::make_shared<FVEPUBBookSizer>(std::static_pointer_cast<FVEPUBBookContent>(shared_from_this()));
}

// --- sections -------------------------------------------------------------------------

void FVEPUBBookContent::checkSectionIndex(int section) const {
    int count = sectionCount();
    if (section < 0 || section >= count)
        raise(core::format("Item index %d is out of range of max %d", section, count));
}

std::string FVEPUBBookContent::sectionZipPathAtIndex(int section) const {
    checkSectionIndex(section);
    const std::string& id = metaData_->spine()[static_cast<std::size_t>(section)];
    auto item = metaData_->itemWithId(id);
    if (!item) raise("Could not find spine item " + id + " in item manifest");
    return FVEPUBPath::normalize(FVEPUBPath::trimZipPath(item->path()));
}

std::string FVEPUBBookContent::mediaTypeForSection(int section) const {
    checkSectionIndex(section);
    const std::string& id = metaData_->spine()[static_cast<std::size_t>(section)];
    auto item = metaData_->itemWithId(id);
    if (!item) raise("Could not find spine item " + id + " in item manifest");
    return core::toLower(FVStringAdditions::stringByTrimmingWhitespace(item->mediaType()));
}

std::optional<core::Data> FVEPUBBookContent::dataForSection(int section) {
    return dataAtPath(sectionZipPathAtIndex(section));
}

std::string FVEPUBBookContent::pathForSection(int section) {
    std::string entryPath = sectionZipPathAtIndex(section);
    auto where = location();
    if (!where.exploded) return entryPath;
    std::optional<std::string> first;
    for (const auto& variant : pathVariants(entryPath)) {
        auto file = explodedPathInDirectory(where.path, variant);
        if (!file) continue;
        if (!first) first = file;
        if (core::Paths::exists(*file)) return *file;
    }
    return first.value_or(std::string());
}

std::size_t FVEPUBBookContent::sectionWithPath(const std::string& path) const {
    if (path.empty()) return core::NotFound;
    std::vector<std::string> wanted;
    for (const auto& variant : pathVariants(path)) wanted.push_back(FVEPUBPath::normalize(variant));
    const auto& spine = metaData_->spine();
    for (std::size_t i = 0; i < spine.size(); ++i) {
        auto item = metaData_->itemWithId(spine[i]);
        if (!item) continue;
        for (const auto& itemPath : pathVariants(FVEPUBPath::normalize(FVEPUBPath::trimZipPath(item->path())))) {
            for (const auto& given : wanted) {
                // An absolute path (a file of the unpacked book) ends with the item's path;
                // a relative one is the end of the item's path.
                bool match = !given.empty() && given[0] == '/' ? FVEPUBPath::hasComponentSuffix(given, itemPath)
                                                                : FVEPUBPath::hasComponentSuffix(itemPath, given);
                if (match) return i;
            }
        }
    }
    return core::NotFound;
}

std::optional<std::vector<std::shared_ptr<FVBookNavigationPoint>>> FVEPUBBookContent::navigationPointsInSection(
    int section) {
    checkSectionIndex(section);
    std::lock_guard lock(mutex_);
    if (!sectionPointsBuilt_) {
        // Keyed by the decoded path without fragment, so that an encoded link in the NCX
        // still finds a plainly named item, and the other way round.
        auto key = [](const std::string& path) {
            std::string bare = FVEPUBPath::normalize(FVEPUBPath::trimZipPath(FVStringAdditions::stringByTrimmingFragment(path)));
            return FVEPUBPath::percentDecoded(bare).value_or(bare);
        };
        std::map<std::string, std::vector<std::shared_ptr<FVBookNavigationPoint>>> byPath;
        for (const auto& point : metaData_->navigationPoints()) byPath[key(point->path())].push_back(point);
        const auto& spine = metaData_->spine();
        sectionPoints_.assign(spine.size(), std::nullopt);
        for (std::size_t i = 0; i < spine.size(); ++i) {
            auto item = metaData_->itemWithId(spine[i]);
            if (!item) continue;
            auto it = byPath.find(key(item->path()));
            if (it != byPath.end()) sectionPoints_[i] = it->second;
        }
        sectionPointsBuilt_ = true;
    }
    return sectionPoints_[static_cast<std::size_t>(section)];
}

// --- entries ----------------------------------------------------------------------------

bool FVEPUBBookContent::pathStaysInsideDirectory(const std::string& folder, const std::string& path) {
    return staysInside(folder, path);
}

std::optional<std::string> FVEPUBBookContent::explodedPathInDirectory(const std::string& directory,
                                                                      const std::string& entryPath) {
    if (directory.empty() || entryPath.empty()) return std::nullopt;
    std::string trimmed = FVEPUBPath::trimZipPath(entryPath);
    if (trimmed.empty() || FVEPUBPath::isUnsafeEntryName(trimmed)) return std::nullopt;
    std::string normalized = FVEPUBPath::normalize(trimmed);
    if (normalized.empty()) return std::nullopt;
    return core::Paths::join(directory, normalized);
}

std::optional<core::Data> FVEPUBBookContent::rawDataAtPath(const std::string& entryPath,
                                                           const std::shared_ptr<ZipArchive>& openZipArchive) const {
    if (entryPath.empty()) return std::nullopt;
    auto where = location();
    if (where.exploded) {
        auto file = explodedPathInDirectory(where.path, entryPath);
        if (!file || !staysInside(where.path, *file)) return std::nullopt;
        return readWholeFile(*file, entryPath, bookName());
    }
    auto archive = openZipArchive ? openZipArchive : createZipArchive();
    if (auto size = archive->sizeOfEntryNamed(entryPath); size && *size > ZipArchive::MaxDataSize)
        raiseTooLarge(entryPath, bookName(), *size);
    return archive->dataForEntryNamed(entryPath);
}

std::optional<core::Data> FVEPUBBookContent::dataAtPath(const std::string& entryPath,
                                                        const std::shared_ptr<ZipArchive>& openZipArchive) const {
    if (entryPath.empty()) return std::nullopt;
    auto read = [&](const std::shared_ptr<ZipArchive>& archive) {
        auto data = rawDataAtPath(entryPath, archive);
        if (!data)
            if (auto decoded = FVEPUBPath::percentDecoded(entryPath)) data = rawDataAtPath(*decoded, archive);
        return data;
    };
    if (openZipArchive || location().exploded) return read(openZipArchive);
    // The kept archive serves one read at a time.
    std::lock_guard lock(archiveMutex_);
    std::shared_ptr<ZipArchive> archive;
    try {
        archive = keptZipArchive();
    } catch (const core::Exception&) {
        // Unpacking may have moved the book into its folder (and removed the file) meanwhile.
        if (!location().exploded) throw;
    }
    return read(archive);
}

std::shared_ptr<ZipArchive> FVEPUBBookContent::keptZipArchive() const {
    // Reading a section must not read the whole central directory again (thousands of entries in a large book), so
    // the archive is kept for as long as the file is the one it was read from.
    struct stat st {};
    const std::string file = path();
    if (::stat(file.c_str(), &st) != 0) {
        keptArchive_.reset();
        return createZipArchive();
    }
    const std::array<std::int64_t, 5> identity{
        static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
        static_cast<std::int64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    if (!keptArchive_ || keptArchive_->path() != file || keptIdentity_ != identity) {
        keptArchive_.reset();
        keptArchive_ = createZipArchive();
        keptIdentity_ = identity;
    }
    return keptArchive_;
}

// --- unpacking ----------------------------------------------------------------------------

void FVEPUBBookContent::setSectionSizeCacheWriter(SectionSizeCacheWriter writer) {
    std::lock_guard lock(gSizeWriterMutex);
    gSizeWriter = std::move(writer);
}

bool FVEPUBBookContent::explodeToDirectory(const std::string& directory, bool copy, FVBookExploder* exploder) {
    auto failWith = [&](const std::string& message) {
        core::Paths::removeAll(directory);
        core::log("Unpacking " + bookName() + ": " + message);
        if (exploder) exploder->setExplodeError(message);
        return false;
    };
    auto canceled = [&] { return exploder && exploder->explodeCanceled(); };

    if (directory.empty()) {
        if (exploder) exploder->setExplodeError("No folder to unpack the book into.");
        return false;
    }
    auto where = location();
    if (where.exploded) return true;
    std::string bookFile = where.path;

    core::Paths::removeAll(directory);
    // The system's reason goes with a failure to write: a full disk is not the book's fault.
    auto makeFolder = [](const std::string& folder, std::string& why) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) why = ": " + ec.message();
        return !ec && core::Paths::isDirectory(folder);
    };
    std::string why;
    if (!makeFolder(directory, why)) return failWith("Cannot create the folder " + directory + why + ".");

    std::shared_ptr<ZipArchive> archive;
    try {
        archive = createZipArchive();
    } catch (const core::Exception& e) {
        return failWith(e.reason());
    }
    const std::vector<std::string> names = archive->entries().value_or(std::vector<std::string>());
    // The sizes are the directory's, which the reader holds every entry to: summed before
    // anything is written, they bound what unpacking can put on the disk.
    const std::vector<std::uint32_t> entrySizes = archive->sizes().value_or(std::vector<std::uint32_t>());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < names.size() && i < entrySizes.size(); ++i)
        if (!core::hasSuffix(names[i], "/")) total += entrySizes[i];
    if (total > FVBookExploder::MaxUnpackedSize) return failWith(FVBookExploder::unpackedSizeError());

    std::map<std::string, std::uint64_t> written;
    for (const auto& name : names) {
        if (canceled()) break;
        if (core::hasSuffix(name, "/")) continue;
        if (FVEPUBPath::isUnsafeEntryName(name)) {
            core::log("Unpacking " + bookName() + ": skipped the entry \"" + name + "\", whose name leads outside its folder");
            continue;
        }
        std::string entryPath = FVEPUBPath::trimZipPath(name);
        auto file = explodedPathInDirectory(directory, entryPath);
        if (!file) continue;
        std::string folder = core::Paths::deletingLastComponent(*file);
        if (!core::Paths::isDirectory(folder) && !makeFolder(folder, why))
            return failWith("Cannot create the folder for \"" + name + "\"" + why + ".");
        if (!staysInside(directory, *file)) return failWith("The entry \"" + name + "\" leads outside the folder.");
        if (core::Paths::exists(*file)) continue;  // the first of duplicate names wins
        std::uint64_t size = 0;
        switch (writeEntryToNewFile(*archive, name, *file, size)) {
            case WriteResult::Written:
                break;
            case WriteResult::Damaged:
                return failWith("The entry \"" + name + "\" of " + bookName() + " is damaged.");
            case WriteResult::CannotWrite: {
                const int code = errno;
                return failWith("Cannot write \"" + name + "\"" +
                                (code ? ": " + std::generic_category().message(code) : "") + ".");
            }
        }
        written[FVEPUBPath::normalize(entryPath)] = size;
    }
    if (canceled()) {
        core::Paths::removeAll(directory);
        return false;
    }

    if (copy) {
        setExplodedPath(directory, std::nullopt);
    } else {
        std::error_code ec;
        fs::remove(bookFile, ec);
        if (ec) return failWith("Cannot remove the book file " + bookFile + ": " + ec.message());
        setExplodedPath(directory, bookFile);
    }

    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < sectionCount(); ++i) {
        std::string entryPath;
        try {
            entryPath = sectionZipPathAtIndex(i);
        } catch (const core::Exception&) {
            break;
        }
        std::optional<std::uint64_t> size;
        for (const auto& variant : pathVariants(entryPath)) {
            auto it = written.find(FVEPUBPath::normalize(variant));
            if (it != written.end()) {
                size = it->second;
                break;
            }
        }
        if (!size) break;
        sizes.push_back(*size);
    }
    // Byte sizes only: a picture book is measured in images, by its sizer.
    if (!sizes.empty() && static_cast<int>(sizes.size()) == sectionCount() && !customBookViewClassName()) {
        SectionSizeCacheWriter writer;
        {
            std::lock_guard lock(gSizeWriterMutex);
            writer = gSizeWriter;
        }
        if (writer)
            writer(sizes, cacheDirectory());
        else
            FVEPUBBookSizer::cacheSectionSizes(sizes, cacheDirectory());
    }
    return true;
}
