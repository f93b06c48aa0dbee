// The file side of the library: where each book's files live, the older layout, covers and
// screen images, type recognition, placing new content, the trash that deletions and
// content changes go through, cache trimming and the translator that opens a stored book.
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>

#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "FVBookTypeRecognizer.h"
#include "FVLibrary.h"
#include "FVLibraryFiles.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "db/FMDatabase.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/SignalStack.h"

namespace fs = std::filesystem;

namespace {

// The mutex is allocated on first use and never deleted, so code that still runs while static
// objects are destroyed at exit can lock it.
std::mutex& injectorMutex() {
    static auto* m = new std::mutex();
    return *m;
}
// Process-wide and shared by all libraries. The reference leads to unguarded data: hold
// injectorMutex() while reading or replacing it, as both callers below do.
FVLibrary::FileFailureInjector& injector() {
    static auto* i = new FVLibrary::FileFailureInjector();
    return *i;
}

// The name LibraryException is what callers can tell these failures by. Code after a call to raise
// is not reached, so the checks below need no return of their own.
[[noreturn]] void raise(const std::string& reason) { throw core::Exception(FVLibrary::LibraryException, reason); }

std::string inQuotes(const std::string& s) { return "'" + s + "'"; }

}  // namespace

// --- helpers shared by the library's source files ----------------------------------------------

namespace FVLibraryFiles {

// Because lstat does not follow links, a symbolic link whose target is gone still counts as taking
// up its name. An empty path, and a path that lstat cannot examine for whatever reason, counts as
// absent.
bool existsNoFollow(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// Copies a folder with its contents, keeping symbolic links inside it as links, or a single file.
// The name `to` must be free: copy_file refuses an existing file, and the cleanup below would then
// delete that file as if it were a partial copy.
bool copyItem(const std::string& from, const std::string& to, std::error_code& ec) {
    ec.clear();
    if (fs::is_directory(from, ec))
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    else if (!ec)
        fs::copy_file(from, to, ec);
    // A half-written copy must not pass for a finished one. The cleanup has its own error code so
    // that the caller still gets the reason the copy failed.
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return false;
    }
    return true;
}

// Tries a rename, which is a single step and replaces an existing file at `to`. Only a
// cross-device error leads to the copy; after any other error both names are as they were and `ec`
// tells why.
bool moveItem(const std::string& from, const std::string& to, std::error_code& ec) {
    ec.clear();
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    // Another file system: copy, then remove the original.
    if (!copyItem(from, to, ec)) return false;
    // The copy is complete at this point, so an original that cannot be deleted does not turn the
    // move into a failure.
    std::error_code ignored;
    fs::remove_all(from, ignored);
    return true;
}

// g_filename_to_uri escapes special characters and needs an absolute path. For a path it cannot
// convert it returns null, and the result here is an empty string. The string it returns belongs
// to the caller, hence g_free.
std::string fileURLForPath(const std::string& path) {
    std::string url;
    if (gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
        url = uri;
        g_free(uri);
    }
    return url;
}

// Returns the name itself or the first numbered variant that is free: with "Book.pdf" and "Book
// 2.pdf" taken, the answer is "Book 3.pdf". Nothing is reserved, so another process can take the
// name before the caller uses it.
std::string freePathInFolder(const std::string& folder, const std::string& name) {
    std::string candidate = core::Paths::join(folder, name);
    if (!existsNoFollow(candidate)) return candidate;
    std::string stem = core::Paths::deletingExtension(name);
    std::string ext = core::Paths::extension(name);
    // When cutting the extension leaves nothing, the whole name becomes the stem and the number
    // goes at its end.
    if (stem.empty()) {
        stem = name;
        ext.clear();
    }
    for (int n = 2;; ++n) {
        candidate = core::Paths::join(folder, stem + " " + std::to_string(n) + (ext.empty() ? "" : "." + ext));
        if (!existsNoFollow(candidate)) return candidate;
    }
}

// Gives the file a second name in `folder` with link() and then drops the old one, so the content
// has a name at every moment. `placed` may be null and is set only on success; it can differ from
// the original name, because a taken name is numbered.
bool moveWithoutOverwriting(const std::string& from, const std::string& folder, std::string* placed) {
    // link() refuses an existing name, so a file that appears meanwhile is never replaced.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string target = freePathInFolder(folder, core::Paths::lastComponent(from));
        if (::link(from.c_str(), target.c_str()) == 0) {
            ::unlink(from.c_str());
            if (placed) *placed = target;
            return true;
        }
        // The name was taken between the check in freePathInFolder and link(). The next round
        // looks again and finds a higher number.
        if (errno == EEXIST) continue;
        // No hard links here (another file system, FAT): a checked rename is the next best.
        if (existsNoFollow(target)) continue;
        std::error_code ec;
        if (!moveItem(from, target, ec)) return false;
        if (placed) *placed = target;
        return true;
    }
    // A hundred names in a row were lost to others; giving up keeps the loop finite, and the file
    // stays where it was.
    return false;
}

}  // namespace FVLibraryFiles

using FVLibraryFiles::existsNoFollow;

// Applies to all libraries in the process until it is replaced. Passing an empty function turns
// injection off.
void FVLibrary::setFileFailureInjectorForTesting(FileFailureInjector i) {
    std::lock_guard lock(injectorMutex());
    injector() = std::move(i);
}

// Asks the injector whether a step should fail. Step names are an action and a role, such as
// "trash book", "restore cache", "place optimized" or "install book". The function is copied under
// the lock and called outside it, so an injector may replace itself without a deadlock.
bool FVLibrary::injectedFailure(const std::string& step, const std::string& path) {
    FileFailureInjector i;
    {
        std::lock_guard lock(injectorMutex());
        i = injector();
    }
    return i && i(step, path);
}

// --- folders and paths ---------------------------------------------------------------------------

void FVLibrary::prepareStorageDirectoryForCache(bool cache) {
    // Sets libraryCacheDir_ or libraryDir_, from which the path methods below build their results,
    // so it has to run before them. The member is assigned last: when the folder cannot be made,
    // the exception leaves the earlier value in place.
    std::string dir = cache ? core::Paths::join(FVStringAdditions::stringWithUserCachesPath(), "Library")
                            : core::Paths::join(FVStringAdditions::stringWithFolivoSystemPath(), "Library");
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir))
        raise("Unable to create storage directory " + inQuotes(dir) + ": " +
              (ec ? ec.message() : std::string("not a folder")));
    (cache ? libraryCacheDir_ : libraryDir_) = dir;
}

// Books are spread over ten folders by the last digit of their id: book 1234 lives in "4". Id 0
// stands for no stored book and gives an empty path. With `create` just the digit folder is made,
// with create_directory, so the folder above it must already exist.
std::string FVLibrary::parentDirectoryForBookObjectId(unsigned int objectId, bool cache, bool create) {
    if (objectId == 0) return std::string();
    std::string dir = core::Paths::join(cache ? libraryCacheDir_ : libraryDir_, std::to_string(objectId % 10));
    if (create && !fs::is_directory(dir)) {
        std::error_code ec;
        fs::create_directory(dir, ec);
        if (!fs::is_directory(dir))
            raise("Unable to create library book directory " + inQuotes(dir) + ": " +
                  (ec ? ec.message() : std::string("not a folder")));
    }
    return dir;
}

// Book 1234 is "4/1234" under the library folder, and its optimized copy has the same relative
// path under the cache folder. `create` makes the digit folder, not the file.
std::string FVLibrary::pathForBookObjectId(unsigned int objectId, bool optimized, bool create) {
    if (objectId == 0) return std::string();
    return core::Paths::join(parentDirectoryForBookObjectId(objectId, optimized, create), std::to_string(objectId));
}

// For book 1234 this is "4/1234.cache" under the cache folder. create_directories makes the digit
// folder along with it, which is why the parent is asked for without creating.
std::string FVLibrary::cacheDirectoryForBookObjectId(unsigned int objectId, bool create) {
    if (objectId == 0) return std::string();
    std::string dir =
        core::Paths::join(parentDirectoryForBookObjectId(objectId, true, false), std::to_string(objectId) + ".cache");
    if (create && !fs::is_directory(dir)) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir))
            raise("Unable to create library book cache directory " + inQuotes(dir) + ": " +
                  (ec ? ec.message() : std::string("not a folder")));
    }
    return dir;
}

// Files in the older layout are moved first, so the path returned is where the book's file is now.
// The call can therefore rename files and takes the library lock for books old enough to be
// checked.
std::string FVLibrary::pathForBook(const FVBook& book, bool create) {
    if (book.objectId() == 0) return std::string();
    migrateFilesForBook(book);
    return pathForBookObjectId(book.objectId(), false, create);
}

std::string FVLibrary::optimizedPathForBook(const FVBook& book, bool create) {
    if (book.objectId() == 0) return std::string();
    migrateFilesForBook(book);
    return pathForBookObjectId(book.objectId(), true, create);
}

std::string FVLibrary::cacheDirectoryForBook(const FVBook& book, bool create) {
    if (book.objectId() == 0) return std::string();
    migrateFilesForBook(book);
    return cacheDirectoryForBookObjectId(book.objectId(), create);
}

// Pictures sit beside the book file in the library folder, not in the cache, so trimming does not
// remove them. The older layout is not looked at here, since migrateFilesForBook does not move
// pictures.
std::string FVLibrary::imageFileForBook(const FVBook& book, bool create) {
    if (book.objectId() == 0) return std::string();
    return pathForBookObjectId(book.objectId(), false, create) + ".img";
}

std::string FVLibrary::thumbnailFileForBook(const FVBook& book, bool create) {
    if (book.objectId() == 0) return std::string();
    return pathForBookObjectId(book.objectId(), false, create) + ".thumb";
}

std::string FVLibrary::splashFileForBook(const FVBook& book, bool create) {
    if (book.objectId() == 0) return std::string();
    return pathForBookObjectId(book.objectId(), false, create) + ".splash";
}

// Turns the older names of one book into the current ones. The two times are compared first, so
// newer books cost neither a lock nor a disk access. Running it again is harmless: a file that has
// moved no longer has its old name, and one that could not move is tried again.
void FVLibrary::migrateFilesForBook(const FVBook& book) {
    if (book.objectId() == 0) return;
    if (book.lastAccessTime() > maxPathUpgradeAccessTime_ || book.importTime() > maxPathUpgradeAccessTime_) return;
    std::lock_guard lock(libraryMutex_);
    const std::string p = pathForBookObjectId(book.objectId(), false, false);
    const std::string e = p + ".explode";
    const std::string o = p + ".orig";
    std::error_code ec;
    // A rename needs the digit folder in the cache to exist, so it is made before a file goes
    // there. That step can throw, unlike the move itself.
    auto move = [&](const std::string& from, const std::string& to, bool cache) {
        if (cache) parentDirectoryForBookObjectId(book.objectId(), true, true);
        FVLibraryFiles::moveItem(from, to, ec);  // failures are left for the next time
    };
    const bool hadExplode = existsNoFollow(e);
    // An ".explode" file is the optimized copy when a book file or an ".orig" stands beside it.
    // Alone, it is all there is of the book and becomes the book file.
    if (hadExplode) {
        if (existsNoFollow(o) || existsNoFollow(p))
            move(e, pathForBookObjectId(book.objectId(), true, false), true);
        else
            move(e, p, false);
    }
    // With "12.orig" and "12" but no "12.explode", "12" is the optimized copy: it goes to "2/12"
    // in the cache, and "12.orig" then becomes "12". With an ".explode" that place in the cache
    // was meant for it, so "12" stays.
    if (existsNoFollow(o)) {
        if (existsNoFollow(p) && !hadExplode) move(p, pathForBookObjectId(book.objectId(), true, false), true);
        // Checked anew, because the move above may have failed. A rename would replace the file
        // still standing there.
        if (!existsNoFollow(p)) move(o, p, false);
    }
    if (existsNoFollow(p + ".cache")) move(p + ".cache", cacheDirectoryForBookObjectId(book.objectId(), false), true);
}

// Without `create` this hands out just a name, and the caller makes whatever belongs there. The
// shared atomic counter gives two threads different names.
std::string FVLibrary::temporaryPathCreateDirectory(bool create) {
    static std::atomic<int> counter{0};
    std::string tmp = core::Paths::temporary();
    for (;;) {
        // A name left by an earlier run is passed over, never reused.
        std::string path = core::Paths::join(tmp, core::format("Library-%d", counter++));
        if (existsNoFollow(path)) continue;
        if (create) {
            std::error_code ec;
            fs::create_directories(path, ec);
            if (!fs::is_directory(path))
                raise("Unable to create temporary directory at " + inQuotes(path) + ": " +
                      (ec ? ec.message() : std::string("not a folder")));
        }
        return path;
    }
}

// Deletes for good, without the trash, so nothing here can be rolled back. remove_all does not
// treat a missing path as an error, so the list needs no checks; real failures are ignored too,
// and the remaining paths are still tried.
void FVLibrary::removeFilesForBookObjectId(unsigned int objectId) {
    if (objectId == 0) return;
    std::error_code ec;
    const std::string book = pathForBookObjectId(objectId, false, false);
    for (const std::string& p :
         {book, pathForBookObjectId(objectId, true, false), cacheDirectoryForBookObjectId(objectId, false),
          book + ".img", book + ".thumb", book + ".splash"})
        fs::remove_all(p, ec);
}

// --- images ----------------------------------------------------------------------------------------

namespace {

// No data means the picture is to be deleted, and a file that is already missing is no error. Data
// that is present but empty still takes the writing path. Failures are thrown as LibraryException.
void writeOrRemove(const std::optional<core::Data>& data, const std::string& path, const char* what) {
    if (!data) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) raise("Unable to remove " + std::string(what) + " file " + inQuotes(path) + ": " + ec.message());
        return;
    }
    // Written beside the file and renamed over it: a failure keeps the old picture.
    if (!core::Paths::writeFileAtomically(path, data->data(), data->size()))
        raise("Unable to write " + std::string(what) + " data to file " + inQuotes(path) + ": " +
              std::string(g_strerror(errno)));
}

}  // namespace

void FVLibrary::setImageData(const std::optional<core::Data>& imageData, const std::optional<core::Data>& thumbnailData,
                             const std::shared_ptr<FVBook>& book) {
    // A late cover from an editor of a deleted book would leave files that nothing removes.
    if (!book || book->objectId() == 0 || !bookIsLive(*book)) return;
    // Either call can throw. The notification comes after both, so whoever reloads the pictures on
    // hearing it finds image and thumbnail of the same change.
    writeOrRemove(imageData, imageFileForBook(*book, true), "image");
    writeOrRemove(thumbnailData, thumbnailFileForBook(*book, true), "thumbnail");
    postBook(UpdatedBookImageNotification, book);
}

void FVLibrary::setSplashData(const std::optional<core::Data>& data, const FVBook& book) {
    if (book.objectId() == 0) return;
    writeOrRemove(data, splashFileForBook(book, true), "splash");
}

// --- recognition -------------------------------------------------------------------------------------

std::string FVLibrary::mimeTypeForPath(const std::string& path, const std::string& source,
                                       const std::optional<core::Data>& data, std::string* extension) {
    return recognizer_->recognize(path, source, data, extension);
}

std::string FVLibrary::mimeTypeForBook(const FVBook& book, std::string* extension) {
    // `extension` is not touched for a book without an id, so the caller should set a starting
    // value.
    if (book.objectId() == 0) return FVBookTypeRecognizer::UnknownType;
    return mimeTypeForPath(pathForBook(book, false), sourceForBook(book).value_or(""), std::nullopt, extension);
}

// --- the trash ----------------------------------------------------------------------------------------
//
// A book's files are never removed while the database still says otherwise: they are first
// renamed into a trash folder on their own file system (<library or cache folder>/.Trash/
// <one folder per operation>/<oid>.<role>), and removed only once the change is committed.
// A run that stopped in between leaves the trash behind: at the next start, whatever still
// belongs to a book with a row and has nothing in its place goes back, the rest goes.

namespace {

// Lies inside the library and the cache folder, so moving a file into it is a rename on one file
// system as a rule. Its name is not a digit, which keeps it out of the loops over the ten book
// folders.
const char* const kTrashFolder = ".Trash";
// Marks new files that wait beside their place, such as "1234.incoming". sweepTrash deletes
// whatever bears this ending in the book folders, so nothing lasting may be named so.
const char* const kIncomingSuffix = ".incoming";

}  // namespace

// Makes nothing on disk until the first file is put in. The library is held by reference and must
// outlive the operation.
FVLibraryFiles::Trash::Trash(FVLibrary& library) : library_(library) {}

FVLibraryFiles::Trash::~Trash() {
    // Neither committed nor rolled back: an exception is on its way; put everything back.
    if (!done_) rollback();
}

// Each operation has at most one trash folder in the library and one in the cache, made on first
// use. The name joins process id, counter and time in microseconds: the counter separates
// operations of one run, the time separates runs that got the same process id.
std::string FVLibraryFiles::Trash::folderFor(bool cache) {
    std::string& folder = cache ? cacheFolder_ : libraryFolder_;
    if (folder.empty()) {
        static std::atomic<int> counter{0};
        std::string root =
            core::Paths::join(cache ? library_.libraryCacheDirectory() : library_.libraryDirectory(), kTrashFolder);
        std::string name = core::format("%d-%d-%lld", static_cast<int>(::getpid()), counter++,
                                        static_cast<long long>(g_get_real_time()));
        folder = core::Paths::join(root, name);
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder)) {
            // The member is cleared before the exception, so the later cleanup does not take a
            // folder that was never made for its own.
            std::string failed = folder;
            folder.clear();
            raise("Unable to create trash folder " + inQuotes(failed) + ": " +
                  (ec ? ec.message() : std::string("not a folder")));
        }
    }
    return folder;
}

// Renames one file or folder to "<oid>.<role>", which sweepTrash reads back after an interrupted
// run. The role must therefore be "book", "optimized" or "cache"; an item with another role is
// deleted there. `cache` must name the side on which `path` lies. A missing path counts as success
// and leaves nothing to restore.
bool FVLibraryFiles::Trash::put(const std::string& path, unsigned int objectId, const char* role, bool cache,
                                std::string& error) {
    if (!existsNoFollow(path)) return true;
    std::string target = core::Paths::join(folderFor(cache), std::to_string(objectId) + "." + role);
    std::error_code ec;
    if (FVLibrary::injectedFailure(std::string("trash ") + role, path)) {
        error = "Operation not permitted";
        return false;
    }
    fs::rename(path, target, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    moved_.push_back({path, target, role});
    return true;
}

// Puts the files back in reverse order. Whatever took their places must be gone before this is
// called, since an occupied place is not overwritten. done_ is set first, so the destructor does
// not start a second round.
void FVLibraryFiles::Trash::rollback() {
    done_ = true;
    bool kept = false;
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
        std::error_code ec;
        // On POSIX a rename replaces an existing file without a word, so an occupied place is
        // turned into an error here.
        if (existsNoFollow(it->original))
            ec = std::make_error_code(std::errc::file_exists);
        else if (FVLibrary::injectedFailure("restore " + it->role, it->original))
            ec = std::make_error_code(std::errc::operation_not_permitted);
        else
            fs::rename(it->trashed, it->original, ec);
        if (ec) {
            // Never emptied with the rest: the sweep at the next start puts it back.
            core::log("Unable to restore " + it->original + " from the trash: " + ec.message() + "; kept as " +
                      it->trashed + " until the next start");
            kept = true;
        }
    }
    moved_.clear();
    // Forgetting the folder names keeps empty() from deleting the files that could not return.
    // Those that did return have already left the folders, so only the kept ones remain for
    // sweepTrash.
    if (kept) {
        libraryFolder_.clear();
        cacheFolder_.clear();
    } else {
        empty();
    }
}

// After this the old files cannot come back, so it belongs after the last step that can fail.
void FVLibraryFiles::Trash::commit() {
    done_ = true;
    moved_.clear();
    empty();
}

void FVLibraryFiles::Trash::empty() {
    // remove_all is limited to this operation's own folders. The shared trash folder above gets a
    // plain remove, which refuses a folder that still has contents.
    for (std::string* folder : {&libraryFolder_, &cacheFolder_}) {
        if (folder->empty()) continue;
        std::error_code ec;
        fs::remove_all(*folder, ec);
        if (ec) core::log("Unable to empty the trash " + *folder + ": " + ec.message());
        // The trash itself goes when no other operation uses it.
        fs::remove(core::Paths::deletingLastComponent(*folder), ec);
        folder->clear();
    }
}

namespace {

// A name in the Recovered folder that nothing has yet: the file's own name, numbered when taken.
std::string recoveredPathFor(const std::string& original) {
    // If the folder cannot be made, a path is returned all the same; the caller's rename then
    // fails and is logged, and the file stays in the trash.
    const std::string folder = core::Paths::join(FVStringAdditions::stringWithFolivoSystemPath(), "Recovered");
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path name = fs::path(original).filename();
    std::string path = core::Paths::join(folder, name.string());
    // Book 1234 becomes "1234", then "1234 2", then "1234 3" while earlier ones are still there.
    for (int n = 2; existsNoFollow(path); ++n)
        path = core::Paths::join(folder, name.stem().string() + " " + std::to_string(n) + name.extension().string());
    return path;
}

}  // namespace

// Settles what an interrupted run left in both folders. Each trash folder found is taken for a
// leftover, whoever made it, so no change may be under way when this runs. The database must be
// open, because the book table decides what goes back.
void FVLibrary::sweepTrash() {
    std::lock_guard lock(libraryMutex_);
    // The reverse of the naming in Trash::put. An unknown role gives an empty path, and the item
    // is then deleted.
    auto targetFor = [this](unsigned int oid, const std::string& role) -> std::string {
        if (role == "book") return pathForBookObjectId(oid, false, false);
        if (role == "optimized") return pathForBookObjectId(oid, true, false);
        if (role == "cache") return cacheDirectoryForBookObjectId(oid, false);
        return std::string();
    };
    for (const std::string& root : {libraryDir_, libraryCacheDir_}) {
        std::string trash = core::Paths::join(root, kTrashFolder);
        std::error_code ec;
        if (fs::is_directory(trash, ec)) {
            for (const auto& operation : fs::directory_iterator(trash, ec)) {
                std::error_code ec2;
                for (const auto& item : fs::directory_iterator(operation.path(), ec2)) {
                    std::string name = item.path().filename().string();
                    // "1234.optimized" gives id 1234 and role "optimized". A name without a dot,
                    // or without a number in front, gives id 0 and no target.
                    auto dot = name.find('.');
                    unsigned int oid =
                        dot == std::string::npos
                            ? 0
                            : static_cast<unsigned int>(std::strtoul(name.substr(0, dot).c_str(), nullptr, 10));
                    std::string target = oid ? targetFor(oid, name.substr(dot + 1)) : std::string();
                    std::error_code ec3;
                    // Goes back only when its place is free and the book still has a row. Without
                    // a row the deletion had been carried through, and the item falls to the last
                    // branch.
                    if (!target.empty() && !existsNoFollow(target) &&
                        db_->longForQuery("select count(*) from book where oid = ?", {oid}) > 0) {
                        // The digit folder may be missing, for instance after the cache was
                        // cleared, and the rename would fail without it.
                        parentDirectoryForBookObjectId(oid, root == libraryCacheDir_, true);
                        fs::rename(item.path(), target, ec3);
                        if (!ec3) {
                            core::log("Restored " + target + " from an unfinished change");
                        } else {
                            // A book's file is never thrown away: it waits for the next start.
                            core::log("Unable to restore " + target + " from the trash: " + ec3.message());
                            continue;
                        }
                    } else if (!target.empty() && name.substr(dot + 1) == "book" && existsNoFollow(target) &&
                               db_->longForQuery("select count(*) from book where oid = ?", {oid}) > 0) {
                        // A change that was rolled back found its place taken and kept the
                        // book's file aside: it may be the only copy, so it is kept for the user.
                        const std::string recovered = recoveredPathFor(target);
                        fs::rename(item.path(), recovered, ec3);
                        if (ec3) {
                            core::log("Unable to move " + item.path().string() + " to " + recovered + ": " +
                                      ec3.message() + "; kept until the next start");
                            continue;
                        }
                        core::log("The book file " + item.path().string() + " could not go back to " + target +
                                  " (its place was taken); it was moved to " + recovered);
                    } else {
                        // Here end items of books without a row, names that cannot be read, and
                        // optimized copies or cache folders whose place is taken.
                        fs::remove_all(item.path(), ec3);
                    }
                }
                fs::remove(operation.path(), ec2);  // only when emptied
            }
            fs::remove(trash, ec);
        }
        // New content that never reached its place.
        for (int shard = 0; shard < 10; ++shard) {
            std::error_code ec2;
            // The ending is compared on the whole name, so both "1234.incoming" and the staged
            // folder "1234.cache.incoming" are found.
            std::string dir = core::Paths::join(root, std::to_string(shard));
            if (!fs::is_directory(dir, ec2)) continue;
            for (const auto& item : fs::directory_iterator(dir, ec2))
                if (core::hasSuffix(item.path().filename().string(), kIncomingSuffix)) {
                    std::error_code ec3;
                    fs::remove_all(item.path(), ec3);
                }
        }
    }
}

// --- placing content -----------------------------------------------------------------------------------

void FVLibrary::setContent(const std::shared_ptr<FVBookContent>& content, const FVBook& book, bool copy) {
    // Replaces a book's files in three stages: stage the new ones, trash the old ones, rename the
    // new ones into place. The lock is held throughout. When a stage reports a failure, the
    // earlier ones are undone in reverse and a LibraryException is thrown. Without `copy` the
    // source files are used up.
    if (!content || book.objectId() == 0) return;
    std::lock_guard lock(libraryMutex_);
    // Files still under older names must be at their current places, or the second stage would not
    // find them to move aside.
    migrateFilesForBook(book);
    const unsigned int oid = book.objectId();
    const std::string bookFile = pathForBookObjectId(oid, false, true);
    const std::string optimized = pathForBookObjectId(oid, true, true);
    // Only the name is needed here: the folder arrives by rename, and an existing one has to go to
    // the trash first.
    const std::string cacheDir = cacheDirectoryForBookObjectId(oid, false);
    const std::string verb = copy ? "copy" : "move";

    // One file or folder on its way from its source over a working name to its place. `role` names
    // the trash entry and the injector step, and `cache` tells on which side the target lies.
    struct Placement {
        std::string from;
        std::string target;
        const char* message;  // "Unable to %s <what> '%s' to '%s': %s"
        const char* role;
        bool cache;
        // Stays empty until staging starts and is emptied again when staging fails; unstage()
        // skips such entries.
        std::string staged;
    };
    std::vector<Placement> incoming;
    const auto original = content->originalPath();
    const std::string path = content->path();
    // Converted content brings two files: the original becomes the book file and the converted one
    // the optimized copy, which translatorForBook prefers. Unconverted content has one file, and
    // that is the book file.
    if (original) {
        incoming.push_back({*original, bookFile, "original book file", "book", false, {}});
        incoming.push_back({path, optimized, "book file", "optimized", true, {}});
    } else {
        incoming.push_back({path, bookFile, "book file", "book", false, {}});
    }
    const std::string contentCache = content->cacheDirectory();
    if (!contentCache.empty() && fs::is_directory(contentCache))
        incoming.push_back({contentCache, cacheDir, "cache directory", "cache", true, {}});
    // Content already in its place (opened from this book) stays as it is.
    std::erase_if(incoming, [](const Placement& p) { return p.from == p.target; });

    auto failure = [&](const Placement& p, const std::string& why) {
        return core::Exception(LibraryException, "Unable to " + verb + " " + p.message + " " + inQuotes(p.from) +
                                                     " to " + inQuotes(p.target) + ": " + why);
    };
    // Undoes the staging: copies go, moved files return where they came from.
    auto unstage = [&](std::size_t count) {
        // `count` limits the undo to entries whose staging succeeded. Problems are logged rather
        // than thrown, so the caller can still report the failure that started the undo.
        for (std::size_t i = 0; i < count; ++i) {
            const auto& p = incoming[i];
            if (p.staged.empty() || !existsNoFollow(p.staged)) continue;
            std::error_code ec;
            if (copy)
                fs::remove_all(p.staged, ec);
            else
                FVLibraryFiles::moveItem(p.staged, p.from, ec);
            if (ec) core::log("Unable to undo the placing of " + p.from + ": " + ec.message());
        }
    };

    // 1. The new files go beside their targets under a working name.
    for (std::size_t i = 0; i < incoming.size(); ++i) {
        auto& p = incoming[i];
        if (p.cache) parentDirectoryForBookObjectId(oid, true, true);
        // The working name is in the same folder as the target, so the last stage is a plain
        // rename. The slow part, perhaps a copy from another file system, happens here while the
        // old files are still in place.
        p.staged = p.target + kIncomingSuffix;
        std::error_code ec;
        // A leftover under the working name would make the copy fail, since copyItem needs a free
        // name.
        fs::remove_all(p.staged, ec);
        bool ok;
        if (injectedFailure(std::string("place ") + p.role, p.from)) {
            ok = false;
            ec = std::make_error_code(std::errc::operation_not_permitted);
        } else if (!existsNoFollow(p.from)) {
            ok = false;
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
        } else {
            ok = copy ? FVLibraryFiles::copyItem(p.from, p.staged, ec) : FVLibraryFiles::moveItem(p.from, p.staged, ec);
        }
        if (!ok) {
            // This entry has nothing to undo: copyItem removes its partial copy, and a failed move
            // leaves the source in place. So only the `i` entries before it are unstaged.
            p.staged.clear();
            unstage(i);
            throw failure(p, ec.message());
        }
    }

    // 2. The old files move aside: the book file, and always the optimised copy and the
    // cache folder, which belong to the old content (a stale optimised copy would be
    // opened instead of the new book file).
    FVLibraryFiles::Trash trash(*this);
    struct Old {
        std::string path;
        const char* role;
        bool cache;
    };
    std::vector<Old> old;
    auto replaced = [&](const std::string& target) {
        return std::any_of(incoming.begin(), incoming.end(), [&](const Placement& p) { return p.target == target; });
    };
    // True when the content's book file is already this book's own file. That entry was dropped
    // from `incoming`, and trashing the file would lose the very content being set.
    const bool keepsBookFile = !replaced(bookFile);
    if (!keepsBookFile) old.push_back({bookFile, "book", false});
    // The optimized copy stays in one case: the content has an original, and its converted file is
    // already the optimized copy. Content opened from book 1234 with both files in place thus
    // leaves both untouched.
    if (!(original && !replaced(optimized))) old.push_back({optimized, "optimized", true});
    // The cache folder stays only when the content is using this very folder; content with another
    // one, or none, sends it to the trash.
    if (replaced(cacheDir) || contentCache != cacheDir) old.push_back({cacheDir, "cache", true});
    for (const auto& o : old) {
        std::string why;
        if (!trash.put(o.path, oid, o.role, o.cache, why)) {
            // The old files return first, then the staged ones go back or are deleted.
            trash.rollback();
            unstage(incoming.size());
            raise("Unable to remove the old " + std::string(o.role) + " file " + inQuotes(o.path) + ": " + why);
        }
    }

    // 3. The new files take their places.
    std::vector<std::string> placed;
    // The targets are free now, since the second stage moved their old files away. Each rename
    // stays within one folder.
    for (const auto& p : incoming) {
        std::error_code ec;
        if (injectedFailure(std::string("install ") + p.role, p.target))
            ec = std::make_error_code(std::errc::operation_not_permitted);
        else
            fs::rename(p.staged, p.target, ec);
        if (ec) {
            // Files already installed must leave before trash.rollback(), which does not overwrite
            // an occupied place. Under their working names they are then found by unstage(), which
            // deletes copies and returns moved files to their source.
            for (const auto& done : placed) {
                std::error_code ignored;
                // Back to the working name, so the undo below finds it.
                for (const auto& q : incoming)
                    if (q.target == done) fs::rename(done, q.staged, ignored);
            }
            trash.rollback();
            unstage(incoming.size());
            throw failure(p, ec.message());
        }
        placed.push_back(p.target);
    }
    trash.commit();
}

// --- cache trimming --------------------------------------------------------------------------------------

std::uint64_t FVLibrary::sizeOfPath(const std::string& path) {
    // Adds up the lengths of regular files, without following symbolic links, which count as 0. A
    // missing path is 0 as well. An error while walking a folder ends the walk, and the sum so far
    // is returned.
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return 0;
    if (!S_ISDIR(st.st_mode)) return S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat entry {};
        if (::lstat(it->path().c_str(), &entry) == 0 && S_ISREG(entry.st_mode))
            total += static_cast<std::uint64_t>(entry.st_size);
    }
    return total;
}

// The ids form a set, not a count: after two calls with true, one call with false releases the
// book. The set has its own mutex, so a reader does not have to wait for a trim that holds the
// library lock.
void FVLibrary::setBookInUse(const FVBook& book, bool inUse) {
    if (book.objectId() == 0) return;
    std::lock_guard lock(inUseMutex_);
    if (inUse)
        booksInUse_.insert(book.objectId());
    else
        booksInUse_.erase(book.objectId());
}

bool FVLibrary::isBookInUse(unsigned int objectId) const {
    std::lock_guard lock(inUseMutex_);
    return booksInUse_.count(objectId) > 0;
}

namespace {

// Deletes optimized copies until the caches folder fits the limit. The whole folder is measured,
// but only these copies go, so the total may stay above the limit. They can be spared because
// translatorForBook falls back on the book file.
void trimCache(FVLibrary& library, std::recursive_mutex& mutex, const std::function<bool()>& stopped) {
    std::lock_guard lock(mutex);
    const std::int64_t size = FolivoDefaults::sharedDefaults().libraryCacheSize();
    // Values outside 1 to 329 switch trimming off. The unit is 100,000,000 bytes, so a setting of
    // 5 means a limit of 500,000,000.
    if (size < 1 || size >= 330) return;
    const std::uint64_t limit = static_cast<std::uint64_t>(size) * 100000000ull;
    std::uint64_t total = FVLibrary::sizeOfPath(FVStringAdditions::stringWithUserCachesPath());
    if (limit > total) return;
    auto books = library.booksInAlbum(*library.allAlbum(), FVLibrary::SortLastAccess).value_or(FVLibrary::Books());
    // Walks the last-access order from its end and stops once the total fits. With a limit of 500
    // MB, a total of 620 MB and copies of 80 and 60 MB, the total falls to 540 and then 480, and
    // the third book is not touched.
    for (auto it = books.rbegin(); it != books.rend() && total > limit; ++it) {
        // Asked between books, so a stop request waits for the deletion in progress.
        if (stopped()) return;
        const auto& book = **it;
        // The reader's book keeps its copy: removing it under the reader would break it.
        if (library.isBookInUse(book.objectId())) continue;
        std::string optimized = library.pathForBookObjectId(book.objectId(), true, false);
        std::uint64_t bytes = FVLibrary::sizeOfPath(optimized);
        if (bytes == 0) continue;
        std::error_code ec;
        fs::remove_all(optimized, ec);
        if (ec) {
            core::log("Unable to trim " + optimized + ": " + ec.message());
            continue;
        }
        // The total is unsigned; taking the smaller value keeps it from wrapping round to a huge
        // number if a copy measures more than what is left of the total.
        total -= std::min(bytes, total);
    }
}

}  // namespace

// Runs on the calling thread, which waits for the library lock and for the whole trim.
void FVLibrary::cleanCache() {
    trimCache(*this, libraryMutex_, [] { return false; });
}

// Reacts to the cache size setting alone and trims on a thread of its own. An earlier trim is
// waited for first, so two never run at once and the new one reads the current setting.
void FVLibrary::defaultsDidChange(const core::Notification& notification) {
    auto key = notification.object.string();
    if (!key || *key != "libraryCacheSize") return;
    waitForCacheCleaning();
    // The thread uses this library, so it must end before the library does. Destroying a jthread
    // requests a stop and joins, and trimCache notices the request at the next book.
    cacheThread_ = std::jthread([this](std::stop_token stop) {
        core::installSignalStackForThisThread();
        core::guardCallback([&] {
            try {
                trimCache(*this, libraryMutex_, [&stop] { return stop.stop_requested(); });
            } catch (const core::Exception& e) {
                core::log("Cache trimming failed: " + e.name() + ": " + e.reason());
            }
        });
    });
}

// Must not be called with libraryMutex_ held: the thread needs that lock in trimCache, and the
// join would wait forever. No stop is requested, so a running trim finishes its work.
void FVLibrary::waitForCacheCleaning() {
    if (cacheThread_.joinable()) cacheThread_.join();
}

// --- opening -----------------------------------------------------------------------------------------------

std::shared_ptr<FVBookTranslator> FVLibrary::translatorForBook(const FVBook& book) {
    // Chooses the file to open and tells the translator where its files belong. Null means that
    // the book has no id, that neither of its files exists, or that no translator was found for
    // it.
    if (book.objectId() == 0) return nullptr;
    migrateFilesForBook(book);
    const unsigned int oid = book.objectId();
    const std::string bookFile = pathForBookObjectId(oid, false, false);
    const std::string optimized = pathForBookObjectId(oid, true, false);
    core::Dictionary options;
    std::string path;
    // The optimized copy wins over the book file without a check of its age, so whoever replaces
    // the book file must remove the old copy, as setContent does.
    if (existsNoFollow(optimized)) {
        path = optimized;
        options[FVBookTranslatorTargetPath] = core::Value(optimized);
        options[FVBookTranslatorOriginalPath] = core::Value(bookFile);
    } else if (existsNoFollow(bookFile)) {
        path = bookFile;
        // The type is recognized from the book file. A type that needs conversion gets the
        // optimized path as its target, so the book file is not named as the place to write to;
        // other types are opened in place.
        if (FVBookTypeRecognizer::typeNeedsConversion(mimeTypeForBook(book, nullptr))) {
            // The converted copy was trimmed from the cache: convert the book again.
            parentDirectoryForBookObjectId(oid, true, true);
            options[FVBookTranslatorTargetPath] = core::Value(optimized);
            options[FVBookTranslatorOriginalPath] = core::Value(bookFile);
        } else {
            options[FVBookTranslatorTargetPath] = core::Value(bookFile);
        }
    } else {
        return nullptr;
    }
    // The folder is made here, before the translator is given its path. This can throw a
    // LibraryException, which passes to the caller because it is outside the try block.
    options[FVBookTranslatorCacheDirectory] = core::Value(cacheDirectoryForBookObjectId(oid, true));
    std::shared_ptr<FVBookTranslator> translator;
    try {
        translator = FVBookTranslator::translatorForPath(path, false, options);
    } catch (const core::Exception& e) {
        core::log("No translator for " + path + ": " + e.reason());
        return nullptr;
    }
    // translatorForPath may also return null without throwing. Title and UUID come from the
    // library's book object, not from the opened file.
    if (translator) {
        translator->setTitle(book.title());
        translator->setUUID(book.UUID());
    }
    return translator;
}
