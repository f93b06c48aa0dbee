// Export: books as hard links of their library files in the shared folder, found again by
// identity (device and inode), never by name, so a user's own file is never touched.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "FVLibrary.h"
#include "FVLibraryFiles.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/SignalStack.h"
#include "platform/ui/AlertView.h"

namespace fs = std::filesystem;

using Identity = std::pair<std::uint64_t, std::uint64_t>;

struct FVLibrary::ExportPass : ui::AlertViewDelegate {
    std::atomic<bool> cancel{false};
    std::shared_ptr<ui::AlertView> alert;
    // "Cancel" stops the pass after the current book.
    void alertViewClickedButtonAtIndex(ui::AlertView&, int) override { cancel = true; }
};

namespace {

std::optional<Identity> identityOf(const std::string& path, bool requireLinks) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (requireLinks && st.st_nlink < 2) return std::nullopt;
    return Identity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::set<Identity> FVLibrary::libraryFileIdentities() {
    std::set<Identity> identities;
    for (int shard = 0; shard < 10; ++shard) {
        std::error_code ec;
        for (const auto& item : fs::directory_iterator(core::Paths::join(libraryDir_, std::to_string(shard)), ec)) {
            std::string name = item.path().filename().string();
            if (!allDigits(name)) continue;  // companions (.img, .thumb, ...) are never exported
            if (auto id = identityOf(item.path().string(), true)) identities.insert(*id);
        }
    }
    return identities;
}

std::string FVLibrary::suggestedFileNameForBook(const FVBook& book) {
    std::string name = trimmedValue(book.author()) + " - " + trimmedValue(book.title());
    std::replace(name.begin(), name.end(), '/', '_');
    std::string extension;
    mimeTypeForBook(book, &extension);
    if (!extension.empty()) name += "." + extension;
    // A long title must not make a name the file system refuses.
    return core::Paths::fileNameWithinLimit(name);
}

bool FVLibrary::isExportedBookFile(const std::string& path) {
    auto id = identityOf(path, true);
    return id && libraryFileIdentities().count(*id) > 0;
}

void FVLibrary::removeExportsOfFile(const std::string& bookFile) {
    std::lock_guard lock(libraryMutex_);
    if (auto id = exportedIdentityOfFile(bookFile)) removeExportsWithIdentity(*id);
}

std::optional<Identity> FVLibrary::exportedIdentityOfFile(const std::string& bookFile) {
    return identityOf(bookFile, true);  // no second link: nothing exported
}

void FVLibrary::removeExportsWithIdentity(const Identity& identity) {
    std::lock_guard lock(libraryMutex_);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(FVStringAdditions::stringWithImportExportPath(), ec)) {
        if (identityOf(item.path().string(), false) != identity) continue;
        std::error_code removeError;
        fs::remove(item.path(), removeError);
        if (removeError)
            core::log("Unable to remove the exported copy " + item.path().string() + ": " + removeError.message());
    }
}

namespace {

// The link itself; the caller has checked the setting.
bool linkExport(FVLibrary& library, std::recursive_mutex& mutex, const FVBook& book, std::string* error) {
    const std::string name = library.suggestedFileNameForBook(book);
    std::lock_guard lock(mutex);
    const std::string bookFile = library.pathForBookObjectId(book.objectId(), false, false);
    struct stat st {};
    if (::lstat(bookFile.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::string shared = FVStringAdditions::stringWithImportExportPath();
    const std::string target = core::Paths::join(shared, name);
    if (FVLibraryFiles::existsNoFollow(target)) return false;  // someone's file: left alone
    std::error_code ec;
    fs::create_directories(shared, ec);
    if (::link(bookFile.c_str(), target.c_str()) != 0) {
        // FAT, exFAT and some FUSE file systems have no hard links: no export there.
        std::string why = std::strerror(errno);
        core::log("Unable to export " + bookFile + " as " + target + ": " + why);
        if (error) *error = why;
        return false;
    }
    return true;
}

}  // namespace

bool FVLibrary::exportBook(const FVBook& book, bool remove, std::string* error) {
    if (book.objectId() == 0) return false;
    if (remove) {
        removeExportsOfFile(pathForBook(book, false));
        return true;
    }
    if (!FolivoDefaults::sharedDefaults().exportBooks()) return false;
    if (exportPass_) {
        // The pass would remove it again: it is exported when the pass ends.
        pendingExports_.push_back(book.objectId());
        return false;
    }
    migrateFilesForBook(book);
    return linkExport(*this, libraryMutex_, book, error);
}

void FVLibrary::exportBooks(bool) {
    if (importing_.exchange(true)) {
        // A pass runs: this one follows it, so the exports end as the setting now says.
        exportRequested_ = true;
        return;
    }
    auto pass = std::make_shared<ExportPass>();
    exportPass_ = pass;
    exportProgressTitle_ = core::L("Exporting Books...");
    pass->alert = ui::AlertView::make(exportProgressTitle_, "", pass.get(), core::L("Cancel"));
    pass->alert->show();
    if (exportThread_.joinable()) exportThread_.join();
    std::weak_ptr<bool> alive = alive_;
    exportThread_ = std::jthread([this, pass, alive](std::stop_token stop) {
        core::installSignalStackForThisThread();
        std::stop_callback onStop(stop, [pass] { pass->cancel = true; });
        // Progress reaches the screen without waiting: this thread may hold the library lock.
        auto progress = [this, pass, alive](std::string title) {
            core::runOnMainThread([this, pass, alive, title = std::move(title)] {
                if (!alive.lock() || exportPass_ != pass) return;
                exportProgressTitle_ = title;
                if (pass->alert) pass->alert->setTitle(title);
            });
        };
        // A named failure (a file that cannot be linked) is logged; anything else is a
        // programming error and goes to the crash guard.
        core::guardCallback([&] {
            try {
                reExportAllBooks(pass->cancel, progress);
            } catch (const core::Exception& e) {
                core::log("Export of books failed: " + e.name() + ": " + e.reason());
            }
        });
        core::runOnMainThread([this, pass, alive] {
            if (alive.lock() && exportPass_ == pass) finishExportPass();
        });
    });
}

void FVLibrary::finishExportPass() {
    if (exportPass_ && exportPass_->alert) {
        exportPass_->alert->setDelegate(nullptr);
        if (exportPass_->alert->isVisible()) exportPass_->alert->dismissWithClickedButtonIndex(0, true);
    }
    exportPass_.reset();
    exportProgressTitle_.clear();
    importing_ = false;
    auto pending = std::move(pendingExports_);
    pendingExports_.clear();
    for (unsigned int oid : pending)
        if (auto book = bookWithObjectId(oid)) exportBook(*book, false, nullptr);
    runRequestedPasses();
}

void FVLibrary::reExportAllBooks(const std::atomic<bool>& cancel, const std::function<void(std::string)>& progress) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(FVStringAdditions::stringWithImportExportPath(), ec)) {
        std::string name = item.path().filename().string();
        if (!name.empty() && name[0] != '.') names.push_back(item.path().string());
    }
    std::set<Identity> identities;
    {
        std::lock_guard lock(libraryMutex_);
        identities = libraryFileIdentities();
    }
    for (std::size_t i = 0; i < names.size() && !cancel; ++i) {
        if (progress)
            progress(core::format("Checking book %d/%d...", static_cast<int>(i + 1), static_cast<int>(names.size())));
        std::lock_guard lock(libraryMutex_);
        auto id = identityOf(names[i], true);
        // Only the previous exports go: the translation table and files not yet imported stay.
        if (!id || !identities.count(*id)) continue;
        std::error_code removeError;
        fs::remove(names[i], removeError);
    }
    if (cancel || !FolivoDefaults::sharedDefaults().exportBooks()) return;
    exportAllBooks(cancel, progress);
}

void FVLibrary::exportAllBooks(const std::atomic<bool>& cancel, const std::function<void(std::string)>& progress) {
    auto books = booksInAlbum(*allAlbum_, SortNatural).value_or(Books());
    for (std::size_t i = 0; i < books.size() && !cancel; ++i) {
        if (progress)
            progress(core::format("Exporting book %d/%d...", static_cast<int>(i + 1), static_cast<int>(books.size())));
        linkExport(*this, libraryMutex_, *books[i], nullptr);
    }
}
