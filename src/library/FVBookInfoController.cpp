/*
 * Shows a book's details as a web page and keeps them in step with the library. The constructor
 * fills the helper with the details and a copy of the cover, the page is built from the helper
 * when the screen appears, and an edit or a new cover updates the helper and loads the page again.
 * Once a page has loaded, a background thread adds up the sizes of the book's files and hands the
 * sum back to the main thread. Callbacks that may come late hold a weak reference to alive_, so
 * they do nothing once the screen is gone.
 */
#include "FVBookInfoController.h"

#include <glib.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "FVEditBookController.h"
#include "FVLibrary.h"
#include "FVViewAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/core/SignalStack.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Interface.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/NavigationItem.h"

namespace fs = std::filesystem;

namespace {

// Grows with every copy the process makes, so that each new cover gets a new address.
std::atomic<int> imageCopyCounter{0};

// Any failure counts as 0, an empty path included, so startSizeCount can pass cover and thumbnail
// paths without testing them.
std::uint64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

// A page loaded without a base address gets no file:// picture, so the cover travels in
// the page as a data: URL of the copy's bytes.
std::string dataURLForFile(const std::string& path) {
    std::string bytes;
    if (!core::Paths::readFile(path, bytes) || bytes.empty()) return {};
    const char* type = "image/png";
    // The type comes from the leading bytes, as the copy's name ends in a counter and not in an
    // extension. Anything that is neither JPEG nor GIF is labelled PNG. A JPEG gives a URL
    // starting "data:image/jpeg;base64,/9j/", the last four characters being FF D8 FF encoded.
    if (core::hasPrefix(bytes, "\xFF\xD8\xFF"))
        type = "image/jpeg";
    else if (core::hasPrefix(bytes, "GIF8"))
        type = "image/gif";
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = std::string("data:") + type + ";base64," + text;
    // GLib allocated the text, and url already has its own copy.
    g_free(text);
    return url;
}

// The kind of a book's file, in the words the program uses for it elsewhere.
std::string kindOfBook(FVLibrary& library, const FVBook& book) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"application/epub+zip", "ePub"}, {"application/pdf", "PDF"},   {"application/ereader", "eReader"},
        {"application/x-cbr", "CBR"},     {"application/x-cbz", "CBZ"}, {"image/vnd.djvu", "DjVu"},
    };
    // The type is compared whole: "application/epub+zip" gives "ePub", and a type outside the
    // table gives an empty string.
    const std::string type = library.mimeTypeForBook(book, nullptr);
    for (const auto& [mime, kind] : kinds)
        if (type == mime) return core::L(kind);
    return {};
}

}  // namespace

// Called through the registration in loadView. The web view gets no network; the cover can still
// show because its bytes are inside the page.
void buildBookInfoInterface(FVBookInfoController& owner) { owner.setView(FVBookInfoHelper::pageView(owner.webView_, ui::WebView::Network::None)); }

FVBookInfoController::FVBookInfoController(std::shared_ptr<FVBook> book) : book_(std::move(book)) {
    FVLibrary* library = FVLibrary::sharedLibrary();
    helper_.setContentSecurityPolicy(FVBookInfoHelper::LibraryBookPolicy);
    if (book_) {
        helper_.setTitle(book_->title());
        helper_.setAuthor(book_->author());
        helper_.setExpiration(book_->expirationDate());
        if (library) {
            // A detail the library does not have becomes an empty string, so the helper is always
            // given a value.
            helper_.setSourceURL(library->sourceForBook(*book_).value_or(""));
            helper_.setDescriptionHTML(library->descriptionForBook(*book_).value_or(""));
            helper_.setContentType(kindOfBook(*library, *book_));
        }
    }
    // No count has run yet; sizeCounted later replaces -1 with the sum.
    helper_.setSize(-1);
    makeImageCopy();

    std::weak_ptr<bool> alive = alive_;
    auto& center = core::NotificationCenter::defaultCenter();
    // Both observers hear of every book, and isThisBook picks out the notifications that matter
    // here.
    editedObserver_ = center.addObserver(FVLibrary::EditedBookNotification, {}, [this, alive](const auto& n) {
        if (alive.lock()) bookEdited(n);
    });
    imageObserver_ = center.addObserver(FVLibrary::UpdatedBookImageNotification, {}, [this, alive](const auto& n) {
        if (alive.lock()) bookImageUpdated(n);
    });
    setTitle(core::L("Book Info"));
}

FVBookInfoController::~FVBookInfoController() {
    *alive_ = false;
    editedObserver_.reset();
    imageObserver_.reset();
    // alive_ can still be locked while this body runs, so the handlers are cleared before
    // stopLoading; otherwise a failure reported by the stop could run pageDidLoad on a screen
    // being destroyed.
    if (webView_) {
        webView_->shouldStartLoad = nullptr;
        webView_->didFinishLoad = nullptr;
        webView_->didFailLoad = nullptr;
        webView_->stopLoading();
    }
    removeImageCopy();
}

void FVBookInfoController::loadView() {
    // The registration serves the whole process, so only the first screen makes it.
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVBookInfoController>(InterfaceName, &buildBookInfoInterface); });
    // If the interface cannot be loaded, the plain view takes its place and webView_ may be null,
    // which is why the methods below test it.
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVBookInfoController::viewDidLoad() {
    std::weak_ptr<bool> alive = alive_;
    if (webView_) {
        // Only the page this screen loads: no link, form, refresh, redirect or frame.
        webView_->shouldStartLoad = [](const ui::WebNavigationAction& action) {
            return action.startedByView && action.mainFrame;
        };
        webView_->didFinishLoad = [this, alive] {
            if (alive.lock()) pageDidLoad();
        };
        // A failed load ends the same way as a finished one, or the spinner would turn forever.
        webView_->didFailLoad = [this, alive](const core::Error&) {
            if (alive.lock()) pageDidLoad();
        };
    }
    if (editable_)
        navigationItem().setRightBarButtonItem(
            ui::BarButtonItem::withTitle(core::L("Edit"), ui::BarButtonItemStyle::Done, [this, alive] {
                if (alive.lock()) editAction();
            }));
    if (readAction_)
        setToolbarItems({ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace),
                         ui::BarButtonItem::withTitle(core::L("Read"), ui::BarButtonItemStyle::Bordered,
                                                      [this, alive] {
                                                          if (alive.lock() && readAction_) readAction_();
                                                      })});
    // A new view has no page yet; viewWillAppear, which comes next, loads it.
    reload_ = true;
}

void FVBookInfoController::viewWillAppear(bool animated) {
    if (auto* nav = navigationController()) {
        nav->setNavigationBarHidden(false, animated);
        nav->setToolbarHidden(!readAction_, animated);
    }
    if (reload_) loadPage();
}

void FVBookInfoController::viewWillDisappear(bool) {
    if (!webView_) return;
    // Asked before the stop, since nothing is loading afterwards. A page cut short is marked to
    // load again when the screen returns, while a finished one is left as it is.
    reload_ = webView_->isLoading();
    webView_->stopLoading();
}

void FVBookInfoController::loadPage() {
    // A notification can ask for a page before the view exists; the request is kept for
    // viewWillAppear.
    if (!webView_) {
        reload_ = true;
        return;
    }
    // Until the page has drawn, a spinner stands over it: never an empty white screen.
    if (!spinner_) spinner_ = FVViewAdditions::centeredActivityIndicator(view().get());
    if (spinner_) spinner_->startAnimating();
    webView_->loadHTMLString(helper_.infoHTML(), "");
}

void FVBookInfoController::pageDidLoad() {
    if (spinner_) spinner_->stopAnimating();
    reload_ = false;
    // Counting waits for a loaded page, so there is something to write the size into. Once a sum
    // above 0 is known, later loads do not count again; a sum of 0 is counted anew.
    if (bookSize_ == 0) startSizeCount();
}

// --- the size count ---------------------------------------------------------------------------------

namespace {
// Main thread only, like the screens.
int gSizeCountsUnderWay = 0;
int gDroppedSizeAnswers = 0;
}  // namespace

int FVBookInfoController::sizeCountsUnderWay() { return gSizeCountsUnderWay; }
int FVBookInfoController::droppedSizeAnswers() { return gDroppedSizeAnswers; }

void FVBookInfoController::startSizeCount() {
    FVLibrary* library = FVLibrary::sharedLibrary();
    // One count at a time: counting_ stays set until sizeCounted has taken the answer, so page
    // loads in between start no second thread.
    if (counting_ || !library || !book_) return;
    // Taken here: asking for a book's path may move its files into their places, which must
    // not happen beside the main thread's work. The worker only measures.
    const std::string paths[] = {library->imageFileForBook(*book_, false), library->thumbnailFileForBook(*book_, false),
                                 library->optimizedPathForBook(*book_, false), library->pathForBook(*book_, false)};
    counting_ = true;
    ++gSizeCountsUnderWay;
    std::weak_ptr<bool> alive = alive_;
    // The thread works on its own copies of the paths and only carries this along; this is used on
    // the main thread, after alive has been locked.
    std::thread([this, alive, cover = paths[0], thumbnail = paths[1], optimized = paths[2], stored = paths[3]] {
        core::installSignalStackForThisThread();
        // Missing parts add 0: a cover of 40,000 bytes, a thumbnail of 5,000, no optimized copy
        // and a stored book of 900,000 give 945,000.
        const std::uint64_t sum = fileSize(cover) + fileSize(thumbnail) +
                                  (optimized.empty() ? 0 : FVLibrary::sizeOfPath(optimized)) +
                                  (stored.empty() ? 0 : FVLibrary::sizeOfPath(stored));
        core::runOnMainThread([this, alive, sum] {
            // Lowered before the screen is looked for, so the number balances even when the answer
            // is dropped.
            --gSizeCountsUnderWay;
            // A screen that has gone drops the answer.
            if (alive.lock())
                sizeCounted(static_cast<std::int64_t>(sum));
            else
                ++gDroppedSizeAnswers;
        });
    }).detach();
}

void FVBookInfoController::sizeCounted(std::int64_t size) {
    // Writing into the page waits for the web view, and a wait cannot start inside another
    // one: the answer then waits for the next turn of the loop.
    if (ui::WebView::isWaiting()) {
        std::weak_ptr<bool> alive = alive_;
        // Tries again every 0.02 seconds until no web view is waiting. counting_ is still set
        // meanwhile, which holds off another count.
        core::Timer::scheduled(0.02, false, [this, alive, size](core::Timer&) {
            if (alive.lock()) sizeCounted(size);
        });
        return;
    }
    counting_ = false;
    ++sizeReports_;
    bookSize_ = size;
    // Without a web view the size is only stored in the helper.
    if (webView_)
        helper_.setSizeForInfoHTML(size, *webView_);
    else
        helper_.setSize(size);
}

// --- the cover copy --------------------------------------------------------------------------------

void FVBookInfoController::removeImageCopy() {
    // The path is forgotten even if the file cannot be removed, so a later call does not try it
    // again.
    if (imagePath_.empty()) return;
    std::error_code ec;
    fs::remove(imagePath_, ec);
    imagePath_.clear();
}

void FVBookInfoController::makeImageCopy() {
    removeImageCopy();
    // Cleared first, so each early return below leaves the page without a cover and not with the
    // previous one.
    helper_.setImageURL("");
    FVLibrary* library = FVLibrary::sharedLibrary();
    if (!library || !book_) return;
    std::error_code ec;
    std::string source = library->imageFileForBook(*book_, false);
    // The thumbnail stands in when there is no full cover file; with neither, the page has no
    // picture.
    if (source.empty() || !fs::is_regular_file(source, ec)) source = library->thumbnailFileForBook(*book_, false);
    if (source.empty() || !fs::is_regular_file(source, ec)) return;
    const std::string copy =
        core::Paths::join(core::Paths::temporary(), ImageCopyPrefix + std::to_string(imageCopyCounter++));
    // The counter starts at 0 in each process, so a file left by an earlier run may already have
    // this name.
    fs::remove(copy, ec);
    // imagePath_ is set only after a successful copy, so it never names a file that was not made.
    if (!fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec) || ec) return;
    imagePath_ = copy;
    helper_.setImageURL(dataURLForFile(copy));
}

// --- notifications -------------------------------------------------------------------------------

bool FVBookInfoController::isThisBook(const core::Notification& n) const {
    // A notification without an object is not tied to one book, so it is taken to concern this one
    // too.
    if (n.object.isNull()) return true;
    // The pointer form of any_cast gives null for a payload of another type instead of throwing.
    const auto* book = std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
    return book && *book && book_ && (*book)->isEqual(*book_);
}

void FVBookInfoController::bookEdited(const core::Notification& n) {
    if (!isThisBook(n) || !book_) return;
    std::shared_ptr<FVBook> book;
    if (n.object.isNull()) {
        FVLibrary* library = FVLibrary::sharedLibrary();
        // Without a book in the notification, the current state is fetched by the object id, which
        // the old book_ still carries.
        book = library ? library->bookWithObjectId(book_->objectId()) : nullptr;
        // Gone from the library: the screen keeps what it shows until its opener closes it.
        if (!book) return;
    } else {
        // isThisBook has already found a non-null book in this payload, so both dereferences hold.
        book = *std::any_cast<std::shared_ptr<FVBook>>(&n.payload);
    }
    // Later calls, such as the editor's, use the new object. Title and author are refreshed here;
    // the other details stay as the constructor read them.
    book_ = book;
    helper_.setTitle(book_->title());
    helper_.setAuthor(book_->author());
    loadPage();
}

void FVBookInfoController::bookImageUpdated(const core::Notification& n) {
    if (!isThisBook(n)) return;
    // The copy comes first because loadPage builds its HTML from the cover URL set there.
    makeImageCopy();
    loadPage();
}

// --- the editor -------------------------------------------------------------------------------------

void FVBookInfoController::editAction() {
    auto* nav = navigationController();
    if (!nav || !book_) return;
    auto editor = std::make_shared<FVEditBookController>(book_);
    std::weak_ptr<bool> alive = alive_;
    // The editor passes itself along so that dismissEditor can compare it with the top screen.
    editor->setDismissTarget([this, alive](FVEditBookController& e) {
        if (alive.lock()) dismissEditor(e);
    });
    nav->pushViewController(editor, true);
}

void FVBookInfoController::dismissEditor(FVEditBookController& editor) {
    // Only while the editor is on top: a list that has already popped back to itself after a
    // deletion must not lose a screen more.
    auto* nav = navigationController();
    if (nav && nav->topViewController().get() == &editor) nav->popViewControllerAnimated(true);
}
