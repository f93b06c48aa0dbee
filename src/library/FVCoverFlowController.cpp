/*
 * Feeds a row of covers from one album's books and passes the user's choice on to a delegate. The
 * books are read into a list at construction and again after each import, and the row's questions
 * by index are answered from that list. The row re-reads its count only at its next layout, so for
 * a short time its indexes may belong to the previous list. Before the view is loaded the wanted
 * centre book is remembered here; afterwards the row itself knows which cover is central.
 */
#include "FVCoverFlowController.h"

#include <mutex>

#include "FVBookThumbnailCache.h"
#include "platform/core/Paths.h"
#include "platform/ui/Interface.h"
#include "platform/ui/Window.h"

// Builds the view in code, for registration under the interface name. It starts at 480 by 320 and
// both views stretch with their parent. As a friend it fills the private coverFlowView_, which
// viewDidLoad() needs.
void buildCoverFlowInterface(FVCoverFlowController& owner) {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 480, 320));
    view->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->setBackgroundColor(gfx::Color::black());
    auto row = std::make_shared<FVCoverFlowView>(view->bounds());
    row->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
    view->addSubview(row);
    owner.coverFlowView_ = row;
    owner.setView(view);
}

FVCoverFlowController::FVCoverFlowController(std::shared_ptr<FVAlbum> album, int sortedBy)
    : album_(std::move(album)), sort_(sortedBy) {
    // No row exists yet, so only the list is read. The import observer captures this, which is why
    // its token is a member and is reset first in the destructor.
    reloadBooks(false);
    importObserver_ = core::NotificationCenter::defaultCenter().addObserver(
        FVLibrary::ImportedBookNotification, {}, [this](const core::Notification&) { reloadBooks(true); });
}

FVCoverFlowController::~FVCoverFlowController() {
    importObserver_.reset();
    // The row is shared and may outlive the controller, while its pointers back to the delegate
    // and data source do not own anything. Clearing them keeps a late layout or click from
    // reaching a destroyed object.
    if (coverFlowView_) {
        coverFlowView_->setDelegate(nullptr);
        coverFlowView_->setDataSource(nullptr);
    }
}

void FVCoverFlowController::loadView() {
    // The builder is registered once per process, however many controllers are made. If loading
    // fails, the base class makes a view and coverFlowView_ stays null, so the other methods test
    // it.
    static std::once_flag once;
    std::call_once(once, [] { ui::registerInterface<FVCoverFlowController>(InterfaceName, &buildCoverFlowInterface); });
    if (!ui::loadInterface(InterfaceName, *this)) ui::ViewController::loadView();
}

void FVCoverFlowController::viewDidLoad() {
    if (!coverFlowView_) return;
    // The order matters: the source and the placeholder must be in place before the layout that
    // reloadCovers() asks for. The centre index is set on a row that has no covers yet, which
    // merely stores it; the layout then limits it to the real count.
    coverFlowView_->setDelegate(this);
    coverFlowView_->setDataSource(this);
    if (auto placeholder = gfx::Image::named(PlaceholderCoverName)) coverFlowView_->setPlaceholderCover(placeholder);
    if (centerBook_) {
        const int index = indexOf(*centerBook_);
        if (index >= 0) coverFlowView_->setCenterCoverIndex(index);
    }
    coverFlowView_->reloadCovers();
}

void FVCoverFlowController::viewWillAppear(bool) {
    // The desktop has no status bar to darken; the centre cover comes back into place.
    leaving_ = false;
    if (coverFlowView_) coverFlowView_->animateInCenterCover();
}

void FVCoverFlowController::viewDidAppear(bool) {
    // The initial orientation lock holds only until the screen has appeared; from then on both
    // landscape orientations are accepted.
    orientation_ = -1;
    // Left and Right move the row by one cover, as a click on the neighbouring cover does.
    auto* window = view()->window();
    // The token is kept, so a second appearance does not add a second handler, which would move
    // the row by two covers for each key. Without a window the next appearance tries again.
    if (!window || keyToken_) return;
    // The window's handler holds the row weakly, so it neither keeps it alive nor calls it after
    // its end.
    std::weak_ptr<FVCoverFlowView> weak = coverFlowView_;
    keyToken_ = window->addKeyHandler(view(), [weak](ui::Key key) {
        auto flow = weak.lock();
        if (!flow || (key != ui::Key::Left && key != ui::Key::Right)) return false;
        flow->moveByCovers(key == ui::Key::Right ? 1 : -1);
        return true;
    });
}

void FVCoverFlowController::viewWillDisappear(bool) { leaving_ = true; }

bool FVCoverFlowController::shouldAutorotateToInterfaceOrientation(int orientation) const {
    if (orientation_ == -1) return orientation == 3 || orientation == 4;
    return orientation == orientation_;
}

void FVCoverFlowController::reloadBooks(bool reloadView) {
    auto* library = FVLibrary::sharedLibrary();
    // A missing library, a missing album and a failed read all give an empty list, never an old
    // one.
    books_ = library && album_ ? library->booksInAlbum(*album_, sort_).value_or(FVLibrary::Books()) : FVLibrary::Books();
    if (reloadView && coverFlowView_) coverFlowView_->reloadCovers();
}

// Compares object identifiers, not pointers, so a book object from an earlier read is still found
// after reloadBooks(). Gives -1 when the book is not in the list.
int FVCoverFlowController::indexOf(const FVBook& book) const {
    for (std::size_t i = 0; i < books_.size(); ++i)
        if (books_[i]->objectId() == book.objectId()) return static_cast<int>(i);
    return -1;
}

std::shared_ptr<FVBook> FVCoverFlowController::bookAt(int index) const {
    // Between a re-read of the books and the next layout the row may ask with its old count.
    if (index < 0 || index >= static_cast<int>(books_.size())) return nullptr;
    return books_[index];
}

void FVCoverFlowController::setCenterBook(std::shared_ptr<FVBook> book) {
    if (!book) return;
    const int index = indexOf(*book);
    if (index < 0) return;
    centerBook_ = std::move(book);
    if (coverFlowView_) coverFlowView_->setCenterCoverIndex(index);
}

// Once the row exists its index decides, since slides and keys move it without touching
// centerBook_. Before that the remembered book is given, which may be null.
std::shared_ptr<FVBook> FVCoverFlowController::centerBook() const {
    if (books_.empty()) return nullptr;
    if (coverFlowView_) return bookAt(coverFlowView_->centerCoverIndex());
    return centerBook_;
}

int FVCoverFlowController::numberOfCoversInCoverFlowView(FVCoverFlowView&) { return static_cast<int>(books_.size()); }

gfx::Image FVCoverFlowController::coverFlowViewCoverAtIndex(FVCoverFlowView&, int index) {
    auto book = bookAt(index);
    if (!book) return {};
    // No placeholder is asked for: the row must be able to tell a missing picture from a real one,
    // and it puts in its own placeholder.
    return FVBookThumbnailCache::sharedThumbnailCache().thumbnailForBook(book.get(), false);
}

// Reads the large picture from its file at each call. An empty result is allowed; the row then
// goes on showing what it has.
gfx::Image FVCoverFlowController::coverFlowViewDetailedCoverAtIndex(FVCoverFlowView&, int index) {
    auto book = bookAt(index);
    auto* library = FVLibrary::sharedLibrary();
    if (!book || !library) return {};
    const std::string path = library->imageFileForBook(*book, false);
    if (path.empty() || !core::Paths::exists(path)) return {};
    return gfx::Image::fromFile(path);
}

std::optional<std::string> FVCoverFlowController::coverFlowViewTextForCoverAtIndex(FVCoverFlowView&, int index) {
    auto book = bookAt(index);
    if (!book) return std::nullopt;
    return book->title();
}

std::optional<std::string> FVCoverFlowController::coverFlowViewSecondaryTextForCoverAtIndex(FVCoverFlowView&,
                                                                                           int index) {
    auto book = bookAt(index);
    if (!book) return std::nullopt;
    return book->author();
}

std::optional<std::uint64_t> FVCoverFlowController::coverFlowViewKeyForCoverAtIndex(FVCoverFlowView&, int index) {
    auto book = bookAt(index);
    if (!book) return std::nullopt;
    // The identifier stays with the book when its index changes. If an import puts a new book in
    // front, the book at index 3 moves to 4, and the row still finds its loaded picture by this
    // key.
    return book->objectId();
}

void FVCoverFlowController::coverFlowViewDidSelectCoverAtIndex(FVCoverFlowView& view, int index) {
    // A second click while the screen fades out chooses nothing more.
    if (leaving_) return;
    auto book = bookAt(index);
    if (!book || !delegate_) return;
    // The centre cover leaves only when the delegate says that the book is being opened; on false
    // the row stays as it is.
    if (delegate_->coverFlowControllerDidSelectBook(*this, book))
        view.animateOutCenterCoverFromInterfaceOrientation(interfaceOrientation());
}
