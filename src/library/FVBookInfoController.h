#pragma once
// The "Book Info" screen of a library book: its information page in a web view (cover,
// title, author, type and size, loan expiry, where it came from, description), with "Edit"
// pushing the book editor while the screen is editable. The size is counted on a worker
// thread. The page's own scripts are off and it may load nothing but the screen's own page.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FVBook.h"
#include "FVBookInfoHelper.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

class FVEditBookController;

class FVBookInfoController : public ui::ViewController {
public:
    static constexpr const char* InterfaceName = "FVBookInfoController";
    // The temporary copy of the cover: "BookInfoImage-<n>" in the temporary folder.
    static constexpr const char* ImageCopyPrefix = "BookInfoImage-";

    explicit FVBookInfoController(std::shared_ptr<FVBook> book);
    ~FVBookInfoController() override;

    std::shared_ptr<FVBook> book() const { return book_; }
    bool editable() const { return editable_; }
    // Takes effect when the view is loaded (before the screen first shows).
    void setEditable(bool editable) { editable_ = editable; }
    // Given before the screen first shows, a "Read" item in the toolbar below the page opens the
    // book (the screen opened from a list row's pie).
    void setReadAction(std::function<void()> action) { readAction_ = std::move(action); }
    const std::string& contentType() const { return helper_.contentType(); }
    void setContentType(std::string type) { helper_.setContentType(std::move(type)); }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Pushes the book editor, which pops itself back through this screen.
    void editAction();

    // State and parts, for tests.
    ui::WebView* webView() const { return webView_.get(); }
    // Turning while the page loads.
    ui::ActivityIndicatorView* loadingSpinner() const { return spinner_.get(); }
    const FVBookInfoHelper& pageBuilder() const { return helper_; }
    std::int64_t bookSize() const { return bookSize_; }
    // Empty when the book has no cover.
    const std::string& imagePath() const { return imagePath_; }
    bool needsReload() const { return reload_; }
    // True while a size count runs; how many counts have reported.
    bool countingSize() const { return counting_; }
    int sizeReports() const { return sizeReports_; }
    // Size counts of every screen whose answer has not reached the main thread yet, and the
    // answers that found their screen gone and were dropped (for tests).
    static int sizeCountsUnderWay();
    static int droppedSizeAnswers();

private:
    friend void buildBookInfoInterface(FVBookInfoController&);

    void makeImageCopy();
    void removeImageCopy();
    void loadPage();
    void pageDidLoad();
    void startSizeCount();
    void sizeCounted(std::int64_t size);
    void bookEdited(const core::Notification& n);
    void bookImageUpdated(const core::Notification& n);
    bool isThisBook(const core::Notification& n) const;
    void dismissEditor(FVEditBookController& editor);

    std::shared_ptr<FVBook> book_;
    FVBookInfoHelper helper_;
    bool editable_ = true;
    std::function<void()> readAction_;
    std::int64_t bookSize_ = 0;
    std::string imagePath_;
    bool reload_ = false;
    bool counting_ = false;
    int sizeReports_ = 0;
    std::shared_ptr<ui::WebView> webView_;
    std::shared_ptr<ui::ActivityIndicatorView> spinner_;
    core::ObserverToken editedObserver_, imageObserver_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
