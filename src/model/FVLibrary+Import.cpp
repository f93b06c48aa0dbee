// Import: translated content into the database and the library folder, book files by path,
// content replacement, and the files the user drops into the shared folder.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "FVBookWorkerThread.h"
#include "FVLibrary.h"
#include "FVLibraryFiles.h"
#include "FVStringAdditions.h"
#include "db/FMDatabase.h"
#include "platform/core/Bundle.h"
#include "platform/core/DirectoryMonitor.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Strings.h"
#include "platform/net/URL.h"

namespace fs = std::filesystem;

namespace {

// Where the passes of every library hand their files (main thread only).
FVLibrary::SharedFileHandler& sharedFileDestination() {
    static FVLibrary::SharedFileHandler destination;
    return destination;
}

// A pass for settled files comes this long after they have settled (seconds), so that a
// file's own date is never read a moment too early.
constexpr double kSettleMargin = 0.25;
// However long a burst of changes in the shared folder goes on, a pass comes this long
// after its first change (seconds).
constexpr double kLongestBurstSeconds = 30.0;

[[noreturn]] void raise(const std::string& reason) { throw core::Exception(FVLibrary::LibraryException, reason); }

std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

// Removes a working folder when the scope ends, however it ends.
struct RemoveOnExit {
    std::string path;
    ~RemoveOnExit() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

std::vector<std::string> split(const std::string& s, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;) {
        auto at = s.find(separator, from);
        parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) break;
        from = at + separator.size();
    }
    return parts;
}

std::string replaceAll(std::string s, const std::string& what, const std::string& with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

// Author and title from a source such as "file:///books/Jane%20Doe_-_My%20Book.epub".
void namesFromSource(std::string source, std::string& title, std::string& author) {
    if (core::hasPrefix(source, "file:") || core::hasPrefix(source, "http:"))
        source.erase(0, 5);
    else if (core::hasPrefix(source, "https:"))
        source.erase(0, 6);
    if (gchar* decoded = g_uri_unescape_string(source.c_str(), nullptr)) {
        source = decoded;
        g_free(decoded);
    }
    std::string name = core::Paths::deletingExtension(core::Paths::lastComponent(source));
    auto parts = split(replaceAll(name, "_-_", " - "), " - ");
    if (parts.size() >= 2) {
        author = FVLibrary::trimmedValue(parts[0]);
        title = FVLibrary::trimmedValue(parts[1]);
    } else {
        title = FVLibrary::trimmedValue(parts[0]);
    }
}

// Translates a file synchronously in a working folder; raises with the translator's error.
std::shared_ptr<FVBookContent> translateFile(const std::string& path, bool copy, const std::string& work,
                                             const std::optional<std::string>& title, const std::string& uuid) {
    core::Dictionary options{
        {FVBookTranslatorCacheDirectory, core::Value(core::Paths::join(work, "cache"))},
        {FVBookTranslatorTargetPath, core::Value(core::Paths::join(work, "target"))},
    };
    const std::string name = core::Paths::lastComponent(path);
    std::shared_ptr<FVBookTranslator> translator;
    try {
        translator = FVBookTranslator::translatorForPath(path, copy, options);
    } catch (const core::Exception& e) {
        raise("Unable to read book " + inQuotes(name) + ": " + e.reason());
    }
    if (!translator) raise("Unable to read book " + inQuotes(name) + ": " + core::L("Unreadable Book Format"));
    translator->setTitle(title ? *title : name);
    translator->setUUID(uuid);
    if (!translator->translate() || !translator->bookContent())
        raise("Unable to read book " + inQuotes(name) + ": " +
              translator->translateError().value_or(core::L("Unable to Open Book")));
    return translator->bookContent();
}

}  // namespace

// --- content into the library ---------------------------------------------------------------------

std::shared_ptr<FVBook> FVLibrary::importBookWithPath(const std::string& path, bool copy,
                                                      const std::optional<core::Data>& imageData,
                                                      const std::optional<core::Data>& thumbnailData,
                                                      const std::string& uuid) {
    RemoveOnExit work{temporaryPathCreateDirectory(true)};
    auto content = translateFile(path, copy, work.path, std::nullopt, uuid);
    return importBookWithContent(content, FVLibraryFiles::fileURLForPath(path), copy, imageData, thumbnailData, uuid,
                                 std::string(), std::string());
}

std::shared_ptr<FVBook> FVLibrary::importBookWithContent(const std::shared_ptr<FVBookContent>& content,
                                                         const std::string& source, bool copy,
                                                         const std::optional<core::Data>& imageData,
                                                         const std::optional<core::Data>& thumbnailData,
                                                         const std::string& uuid, const std::string& givenTitle,
                                                         const std::string& givenAuthor) {
    std::vector<FVBookImport> items(1);
    auto& item = items.front();
    item.content = content;
    item.source = source;
    item.copy = copy;
    item.imageData = imageData;
    item.thumbnailData = thumbnailData;
    item.uuid = uuid;
    item.title = givenTitle;
    item.author = givenAuthor;
    importBooksWithContent(items);
    if (item.error) raise(*item.error);
    return item.book;
}

struct FVLibrary::ImportUndo {
    unsigned int oid = 0;
    bool contentPlaced = false;
    bool copy = false;
    std::string contentPath;
    std::optional<std::string> contentOriginal;
    std::string contentCache;
};

std::shared_ptr<FVBook> FVLibrary::insertImportedBook(const FVBookImport& item, ImportUndo& undo) {
    const auto& content = item.content;
    if (!content) raise("Unable to import a book without content");
    auto fromContent = [](const std::optional<std::string>& value, const std::string& given) {
        std::string v = trimmedValue(value);
        return !v.empty() && !core::hasPrefix(v, "file:") ? v : trimmedValue(given);
    };
    std::string title = fromContent(content->title(), item.title);
    std::string author = fromContent(content->creator(), item.author);
    if (title.empty() && author.empty() && !item.source.empty()) namesFromSource(item.source, title, author);
    if (title.empty()) title = core::L("Untitled");
    if (author.empty()) author = core::L("Unknown");

    const double imported = std::floor(now());
    double expiration = 0;
    if (auto date = content->expirationDate()) expiration = std::floor(date->seconds);
    std::vector<std::string> subjects;
    if (auto s = content->subjects()) subjects.assign(s->begin(), s->end());

    undo.copy = item.copy;
    undo.contentPath = content->path();
    undo.contentOriginal = content->originalPath();
    undo.contentCache = content->cacheDirectory();
    const std::int64_t ord = db_->longForQuery("select count(*) from book");
    if (!db_->executeUpdate(
            "insert into book (title, author, imported, uuidstr, ord, source, expiration, loan_data) values (?, ?, "
            "?, ?, ?, ?, ?, ?)",
            {title, author, static_cast<std::int64_t>(imported), item.uuid, ord, item.source,
             static_cast<std::int64_t>(expiration), content->loanData().value_or("")}))
        raise("Unable to insert book " + inQuotes(content->path()) + " with title " + inQuotes(title) +
              " and author " + inQuotes(author) + ": " + db_->lastErrorMessage());
    undo.oid = static_cast<unsigned int>(db_->lastInsertRowId());
    if (undo.oid == 0) raise("Unable to insert book " + inQuotes(content->path()) + ": no row id");
    // A rolled-back import hands its id to the next book: whatever it left goes first.
    removeFilesForBookObjectId(undo.oid);
    auto book = std::make_shared<FVBook>(undo.oid, title, author, item.uuid, "", 0.0, 0.0, imported, expiration);
    setSubjects(subjects, *book, true);
    auto place = [&](const std::optional<core::Data>& data, const std::string& written, const std::string& file,
                     const char* what) {
        if (data) {
            if (!core::Paths::writeFileAtomically(file, data->data(), data->size()))
                raise("Unable to write " + std::string(what) + " data to file " + inQuotes(file) + ": " +
                      g_strerror(errno));
        } else if (!written.empty()) {
            // Written and flushed to the disk on a worker thread: only a rename is left for this one. A picture that
            // cannot be moved leaves the book with the placeholder, as one that could not be read would.
            std::error_code ec;
            if (!FVLibraryFiles::moveItem(written, file, ec))
                core::log("Unable to move " + std::string(what) + " file " + inQuotes(written) + " to " + inQuotes(file) +
                          ": " + ec.message());
        }
    };
    place(item.imageData, item.imageFile, imageFileForBook(*book, true), "image");
    place(item.thumbnailData, item.thumbnailFile, thumbnailFileForBook(*book, true), "thumbnail");
    // Last, so that a failure before needs no files moved back.
    setContent(content, *book, item.copy);
    undo.contentPlaced = true;
    return book;
}

void FVLibrary::undoImportedBook(const ImportUndo& undo) {
    if (undo.oid == 0) return;
    // The content's own files go back where they were: they may be the user's (a file from the shared folder returns
    // there).
    if (undo.contentPlaced && !undo.copy) {
        std::error_code ec;
        const std::string bookFile = pathForBookObjectId(undo.oid, false, false);
        FVLibraryFiles::moveItem(bookFile, undo.contentOriginal ? *undo.contentOriginal : undo.contentPath, ec);
        if (undo.contentOriginal)
            FVLibraryFiles::moveItem(pathForBookObjectId(undo.oid, true, false), undo.contentPath, ec);
        if (!undo.contentCache.empty())
            FVLibraryFiles::moveItem(cacheDirectoryForBookObjectId(undo.oid, false), undo.contentCache, ec);
    }
    removeFilesForBookObjectId(undo.oid);
}

void FVLibrary::importBooksWithContent(std::vector<FVBookImport>& items, double budget,
                                       const std::function<void(FVBookImport&)>& settled) {
    const std::int64_t start = g_get_monotonic_time();
    std::vector<std::size_t> tried;  // in the order they were tried
    {
        // The library lock first, then the connection (held from begin to commit).
        std::lock_guard lock(libraryMutex_);
        std::vector<std::pair<std::size_t, ImportUndo>> placed;  // the books inside the transaction
        std::vector<std::shared_ptr<FVBook>> made(items.size());
        // Every book of the transaction fails with the reason; nothing of them stays.
        auto abandon = [&](const std::string& reason) {
            try {
                if (db_->inTransaction()) db_->rollback();
            } catch (const std::exception& e) {
                core::log(std::string("Rollback of a failed import failed: ") + e.what());
            }
            for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
                undoImportedBook(it->second);
                items[it->first].error = reason;
            }
            placed.clear();
        };
        bool begun = false;
        std::string why;
        try {
            begun = db_->beginTransaction();
            if (!begun) why = db_->lastErrorMessage();
        } catch (...) {
            why = FVBookWorkerThread::reasonOf(std::current_exception());
        }
        if (!begun) {
            const std::string reason = "Unable to begin a library transaction for an import: " + why;
            for (std::size_t i = 0; i < items.size(); ++i)
                if (!items[i].tried()) {
                    items[i].error = reason;
                    tried.push_back(i);
                }
        } else {
            bool broken = false;
            for (std::size_t i = 0; i < items.size() && !broken; ++i) {
                auto& item = items[i];
                if (item.tried()) continue;
                if (budget > 0 && !tried.empty() && static_cast<double>(g_get_monotonic_time() - start) > budget * 1e6)
                    break;
                tried.push_back(i);
                ImportUndo undo;
                try {
                    if (!db_->executeUpdate("SAVEPOINT import_book"))
                        raise("Unable to import a book: " + db_->lastErrorMessage());
                    made[i] = insertImportedBook(item, undo);
                    if (!db_->executeUpdate("RELEASE SAVEPOINT import_book"))
                        raise("Unable to import book " + inQuotes(made[i]->title()) + ": " + db_->lastErrorMessage());
                    placed.emplace_back(i, std::move(undo));
                } catch (...) {
                    item.error = FVBookWorkerThread::reasonOf(std::current_exception());
                    // A statement that failed raises only "sqlite3_step": the database's own words say why (a full
                    // disk is no fault of the book's).
                    if (const int code = db_->lastErrorCode() & 0xff; code != 0 && code < 100) {  // not ROW or DONE
                        const std::string said = db_->lastErrorMessage();
                        if (item.error->find(said) == std::string::npos) *item.error += ": " + said;
                    }
                    made[i].reset();
                    bool rolledBack = false;
                    try {
                        rolledBack = db_->executeUpdate("ROLLBACK TO SAVEPOINT import_book") &&
                                     db_->executeUpdate("RELEASE SAVEPOINT import_book");
                    } catch (const std::exception& e2) {
                        core::log(std::string("Rollback of a failed import failed: ") + e2.what());
                    }
                    undoImportedBook(undo);
                    // The database may have ended the whole transaction itself (a full disk): the books before are
                    // gone from it too.
                    if (!rolledBack) {
                        broken = true;
                        abandon(*item.error);
                    }
                }
            }
            if (!broken) {
                bool committed = false;
                try {
                    committed = db_->commit();
                    if (!committed) why = db_->lastErrorMessage();
                } catch (...) {
                    why = FVBookWorkerThread::reasonOf(std::current_exception());
                }
                if (committed) {
                    for (const auto& [i, undo] : placed) items[i].book = made[i];
                } else {
                    abandon("Unable to import books: " + why);
                }
            }
        }
    }
    // After the commit, book by book: the export (a link to the placed file) and the notification.
    for (std::size_t i : tried) {
        auto& item = items[i];
        if (item.book) {
            exportBook(*item.book, false, nullptr);
            postBook(ImportedBookNotification, item.book);
        }
        if (settled) settled(item);
    }
}

bool FVLibrary::updateContentOfBook(const std::shared_ptr<FVBook>& book, const std::string& path, bool copy) {
    if (!book || book->objectId() == 0 || !bookIsLive(*book)) return false;
    RemoveOnExit work{temporaryPathCreateDirectory(true)};
    std::shared_ptr<FVBookContent> content;
    try {
        content = translateFile(path, copy, work.path, book->title(), book->UUID());
    } catch (const core::Exception& e) {
        core::log(e.reason());
        return false;
    }
    return updateContentOfBook(book, content, copy);
}

bool FVLibrary::updateContentOfBook(const std::shared_ptr<FVBook>& book, const std::shared_ptr<FVBookContent>& content,
                                    bool copy) {
    if (!book || !content || book->objectId() == 0 || !bookIsLive(*book)) return false;
    {
        std::lock_guard lock(libraryMutex_);
        // The export is a link to the old file: it goes with it, and a new one is made.
        exportBook(*book, true, nullptr);
        setContent(content, *book, copy);
        db_->executeUpdate("update book set location = '', book_position = ? where oid = ?", {0, book->objectId()});
    }
    book->setLocation("");
    book->setBookPosition(0);
    exportBook(*book, false, nullptr);
    postBook(EditedBookNotification, book);
    return true;
}

// --- the shared folder --------------------------------------------------------------------------------

namespace {

struct FileStamp {
    std::string name;
    std::int64_t size = 0;
    std::int64_t mtime = 0;  // nanoseconds
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::string& path, struct stat* out = nullptr) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (out) *out = st;
    return FileStamp{core::Paths::lastComponent(path), static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::string failedRecordPath() {
    return core::Paths::join(FVStringAdditions::stringWithFolivoSystemPath(), FVLibrary::FailedImportsFileName);
}

std::vector<FileStamp> readFailedRecord() {
    std::vector<FileStamp> stamps;
    auto v = core::PropertyList::readFile(failedRecordPath());
    if (!v || !v->isArray()) return stamps;
    for (const auto& item : v->array())
        if (item.isDictionary() && item["name"].isString())
            stamps.push_back({item["name"].string(), item["size"].numberAsInteger(), item["mtime"].numberAsInteger()});
    return stamps;
}

void writeFailedRecord(const std::vector<FileStamp>& stamps) {
    core::Array items;
    for (const auto& s : stamps)
        items.push_back(core::Value(core::Dictionary{{"name", core::Value(s.name)},
                                                     {"size", core::Value(static_cast<long long>(s.size))},
                                                     {"mtime", core::Value(static_cast<long long>(s.mtime))}}));
    if (!core::PropertyList::writeFile(failedRecordPath(), core::Value(items)))
        core::log("Unable to write the record of failed imports");
}

}  // namespace

void FVLibrary::setSharedFileHandler(SharedFileHandler handler) { sharedFileHandler_ = std::move(handler); }

void FVLibrary::setSharedFileDestination(SharedFileHandler handler) { sharedFileDestination() = std::move(handler); }

void FVLibrary::recordFailedImportFile(const std::string& path) {
    auto stamp = stampOf(path);
    if (!stamp) return;
    auto stamps = readFailedRecord();
    std::erase_if(stamps, [&](const FileStamp& s) { return s.name == stamp->name; });
    stamps.push_back(*stamp);
    writeFailedRecord(stamps);
}

void FVLibrary::noteReturnedImportFile(const std::string& path) {
    if (auto stamp = stampOf(path)) returnedImportFiles_[stamp->name] = {stamp->size, stamp->mtime};
}

void FVLibrary::returnLeftoverImports() {
    // Files of passes that never ended (the program stopped) go back to the shared folder
    // before the imports folder is emptied.
    const std::string imports = core::Paths::join(core::Paths::temporary(), ImportsFolderName);
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    std::error_code ec;
    if (!fs::is_directory(imports, ec)) return;
    bool kept = false;
    for (const auto& pass : fs::directory_iterator(imports, ec)) {
        std::error_code ec2;
        for (const auto& item : fs::directory_iterator(pass.path(), ec2)) {
            fs::create_directories(shared, ec2);
            if (!FVLibraryFiles::moveWithoutOverwriting(item.path().string(), shared, nullptr)) {
                core::log("Unable to return " + item.path().string() + " to the shared folder");
                kept = true;
            }
        }
    }
    // A file that could not be moved back is kept rather than lost.
    if (!kept) fs::remove_all(imports, ec);
}

void FVLibrary::importFileSystemBooks() {
    if (importing_.exchange(true)) {
        // An import or export pass runs: this one follows it.
        importRequested_ = true;
        return;
    }
    struct Done {
        FVLibrary& library;
        ~Done() {
            library.importing_ = false;
            library.runRequestedPasses();
        }
    } done{*this};

    if (!sweptImports_) {
        sweptImports_ = true;
        returnLeftoverImports();
    }
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(shared, ec)) names.push_back(item.path().filename().string());
    if (ec || names.empty()) {
        unsettledFiles_.clear();
        returnedImportFiles_.clear();
        return;
    }
    // This pass tries the files handed back again: what is left of them after it is what it
    // handed back itself.
    returnedImportFiles_.clear();

    auto failed = readFailedRecord();
    const std::size_t failedCount = failed.size();
    // Records of files that are gone, or changed, are of no more use.
    std::erase_if(failed, [&](const FileStamp& s) {
        auto now = stampOf(core::Paths::join(shared, s.name));
        return !now || !(*now == s);
    });
    if (failed.size() != failedCount) writeFailedRecord(failed);

    std::optional<std::set<std::pair<std::uint64_t, std::uint64_t>>> identities;
    const std::int64_t nowNs = g_get_real_time() * 1000;
    const std::int64_t nowUs = g_get_monotonic_time();
    const auto settleNs = static_cast<std::int64_t>(SharedFileSettleSeconds * 1e9);
    const auto settleUs = static_cast<std::int64_t>(SharedFileSettleSeconds * 1e6);
    std::map<std::string, UnsettledFile> unsettled;
    // When the last of the files left now will have settled: files copied together go
    // together.
    std::int64_t nextSettleUs = 0;
    std::string passFolder;
    int taken = 0;
    for (const auto& name : names) {
        if (name.empty() || name[0] == '.' || name == LocalizedStringsFileName) continue;
        const std::string path = core::Paths::join(shared, name);
        struct stat st {};
        auto stamp = stampOf(path, &st);
        // Files only: no folders, no symbolic links.
        if (!stamp || !S_ISREG(st.st_mode)) continue;
        // Still being copied in: changed lately by its own date, or by what this program has
        // seen of it (a date in the future, from another machine's clock, settles that way).
        if (nowNs - stamp->mtime < settleNs) {
            UnsettledFile seen{stamp->size, stamp->mtime, nowUs};
            if (auto it = unsettledFiles_.find(name);
                it != unsettledFiles_.end() && it->second.size == seen.size && it->second.mtime == seen.mtime)
                seen.since = it->second.since;
            const std::int64_t byDate = nowUs + std::max<std::int64_t>(0, (stamp->mtime + settleNs - nowNs) / 1000);
            const std::int64_t settledAt = std::min(byDate, seen.since + settleUs);
            if (settledAt > nowUs) {
                unsettled[name] = seen;
                nextSettleUs = std::max(nextSettleUs, settledAt);
                continue;
            }
        }
        if (std::find(failed.begin(), failed.end(), *stamp) != failed.end()) continue;
        if (st.st_nlink > 1) {
            if (!identities) identities = libraryFileIdentities();
            if (identities->count({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}))
                continue;  // an exported copy of a library book
        }
        if (passFolder.empty()) {
            gchar* uuid = g_uuid_string_random();
            passFolder = core::Paths::join(core::Paths::join(core::Paths::temporary(), ImportsFolderName), uuid);
            g_free(uuid);
            fs::create_directories(passFolder, ec);
            if (!fs::is_directory(passFolder)) {
                core::log("Unable to make the import folder " + passFolder);
                return;
            }
        }
        const std::string target = core::Paths::join(passFolder, name);
        std::error_code moveError;
        fs::rename(path, target, moveError);
        if (moveError) {
            // Left in place; the next activation tries again.
            core::log("Unable to take " + path + " for import: " + moveError.message());
            continue;
        }
        ++taken;
        const std::string url = FVLibraryFiles::fileURLForPath(target);
        try {
            if (sharedFileHandler_)
                sharedFileHandler_(url);
            else if (sharedFileDestination())
                sharedFileDestination()(url);
            else
                throw std::runtime_error("nothing takes the shared folder's files");
        } catch (const std::exception& e) {
            // Nobody took the file: it goes back, to be tried at the next activation.
            core::log("Unable to hand " + name + " to the downloads: " + e.what());
            FVLibraryFiles::moveWithoutOverwriting(target, shared, nullptr);
        }
    }
    if (taken > 0)
        core::log(core::format("Importing %d %s from the shared folder", taken, taken == 1 ? "file" : "files"));
    if (!passFolder.empty() && core::Paths::isEmptyDirectory(passFolder)) fs::remove(passFolder, ec);
    unsettledFiles_ = std::move(unsettled);
    // The files left for now get their pass once they have settled, whatever else happens.
    if (nextSettleUs != 0) scheduleSharedFolderPass(static_cast<double>(nextSettleUs - nowUs) / 1e6 + kSettleMargin);
}

// --- when passes run ----------------------------------------------------------------------------------

void FVLibrary::scheduleSharedFolderPass(double delay) {
    const std::int64_t at = g_get_monotonic_time() + static_cast<std::int64_t>(std::max(0.0, delay) * 1e6);
    if (sharedFolderPassTimer_ && sharedFolderPassTimer_->isValid() && sharedFolderPassTime_ >= at) return;
    if (sharedFolderPassTimer_) sharedFolderPassTimer_->invalidate();
    sharedFolderPassTime_ = at;
    std::weak_ptr<bool> alive = alive_;
    const double interval = static_cast<double>(at - g_get_monotonic_time()) / 1e6;
    sharedFolderPassTimer_ = core::Timer::scheduled(std::max(0.0, interval), false, [this, alive](core::Timer&) {
        if (!alive.lock()) return;
        sharedFolderPassTimer_.reset();
        sharedFolderBurstStart_ = 0;
        importFileSystemBooks();
    });
}

bool FVLibrary::sharedFolderPassPending() const {
    return importRequested_ || (sharedFolderPassTimer_ && sharedFolderPassTimer_->isValid());
}

void FVLibrary::runRequestedPasses() {
    if (importing_) return;
    // Never inside the pass that just ended: from the main loop, right after it.
    if (std::exchange(exportRequested_, false)) {
        std::weak_ptr<bool> alive = alive_;
        core::Timer::scheduled(0, false, [this, alive](core::Timer&) {
            if (alive.lock()) exportBooks(true);
        });
    }
    if (std::exchange(importRequested_, false)) scheduleSharedFolderPass(0);
}

void FVLibrary::startWatchingSharedFolder() {
    if (sharedFolderMonitor_) return;
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    core::Paths::createDirectories(shared);
    std::weak_ptr<bool> alive = alive_;
    sharedFolderMonitor_ =
        core::DirectoryMonitor::watch(shared, [this, alive](const std::string& name, core::DirectoryMonitor::Change c) {
            // Files leaving (taken by a pass, deleted by the user) bring nothing to import.
            if (alive.lock() && c != core::DirectoryMonitor::Change::Removed) sharedFolderDidChange(name);
        });
}

void FVLibrary::stopWatchingSharedFolder() { sharedFolderMonitor_.reset(); }

void FVLibrary::sharedFolderDidChange(const std::string& name) {
    // Hidden files (the library's own folder, partial downloads) and the translation table
    // are never imported.
    if (name.empty() || name[0] == '.' || name == LocalizedStringsFileName) return;
    // A file this program handed back to be tried again: its own return is no reason for a
    // pass (while the disk stays full it would fail again, and come back again, for ever).
    if (auto it = returnedImportFiles_.find(name); it != returnedImportFiles_.end()) {
        const auto now = stampOf(core::Paths::join(FVStringAdditions::stringWithImportExportPath(), name));
        if (now && now->size == it->second.size && now->mtime == it->second.mtime) return;
        returnedImportFiles_.erase(it);
    }
    // Each change starts the wait again: the pass comes once the burst is over and its
    // files have settled, so the whole burst goes in one pass. A folder that never stops
    // changing still gets its pass after a while.
    const std::int64_t now = g_get_monotonic_time();
    const bool pending = sharedFolderPassTimer_ && sharedFolderPassTimer_->isValid();
    if (sharedFolderBurstStart_ == 0) sharedFolderBurstStart_ = now;
    if (pending && now - sharedFolderBurstStart_ > static_cast<std::int64_t>(kLongestBurstSeconds * 1e6)) return;
    if (pending) sharedFolderPassTimer_->invalidate();
    sharedFolderPassTimer_.reset();
    scheduleSharedFolderPass(SharedFileSettleSeconds + kSettleMargin);
}
