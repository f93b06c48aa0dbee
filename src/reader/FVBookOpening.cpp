/*
 * Takes a book from its file to a shown page. loadBookContent drops the old book's work, then the
 * steps follow one another through completion calls: authentication if needed, translation,
 * expansion of compressed content, and loadBookView, which creates the page view and schedules
 * restoreReadPosition. The background completions compare their sender with the worker held now,
 * so a replaced worker's late answer is ignored. The callbacks hold the controller weakly, so a
 * closed reader is not kept alive by them. setLoading governs the spinner, the splash picture and
 * the page's fade on the way.
 */
#include "FVBookOpening.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "FVAuthenticationChallenge.h"
#include "FVAuthenticationManager.h"
#include "FVBookContent.h"
#include "FVBookControls.h"
#include "FVBookExploder.h"
#include "FVBookInput.h"
#include "FVBookPanels.h"
#include "FVBookPositionHUDView.h"
#include "FVBookScreenView.h"
#include "FVBookSearcher.h"
#include "FVBookSizer.h"
#include "FVBookTranslator.h"
#include "FVLibrary.h"
#include "FVProgressBarView.h"
#include "FVRadialGradientView.h"
#include "FolivoDefaults.h"
#include "platform/core/Bundle.h"
#include "platform/core/Dates.h"
#include "platform/core/Paths.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Slider.h"

namespace {

// The shortest time in seconds that the loading state shows, so that a quick load does not flash
// the spinner.
constexpr double kMinLoadTime = 0.3;

FVLibrary* library() { return FVLibrary::sharedLibrary(); }
FolivoDefaults& defaults() { return FolivoDefaults::sharedDefaults(); }

}  // namespace

// Each worker is cancelled before it is released. Clearing the member also makes its completion,
// should it still arrive, fail the sender test.
void FVBookOpening::loadBookContent() {
    if (challenge_) {
        FVAuthenticationManager::sharedManager().cancelChallenge(challenge_);
        challenge_.reset();
    }
    challengePending_ = false;
    if (translator_) translator_->cancelTranslate();
    translator_.reset();
    if (sizer_) sizer_->cancelSize();
    sizer_.reset();
    c_.position_.bookSize = -1.0;
    c_.position_.sectionSizes.clear();
    // The old book's searcher goes with it: Find never searches, nor marks, the old book.
    if (c_.searcher_) c_.searcher_->cancelSearch();
    c_.searcher_.reset();
    c_.panels_->searchMatched_ = false;
    if (exploder_) exploder_->cancelExplode();
    exploder_.reset();
    c_.content_.reset();
    c_.position_.sectionCount = 0;
    c_.setStatusText(std::nullopt);
    if (!c_.book_)
        c_.setStatusText(core::L("No Current Book"));
    else
        initializeAndAuthenticateTranslation();
}

void FVBookOpening::initializeAndAuthenticateTranslation() {
    // No book, no library and no translator for the format all end in the same status text.
    translator_ = c_.book_ && library() ? library()->translatorForBook(*c_.book_) : nullptr;
    if (!translator_) {
        c_.setStatusText(core::L("Unreadable Book Format"));
        return;
    }
    if (!translator_->authenticationRequired()) {
        translateBookContent();
        return;
    }
    c_.setStatusText(std::nullopt);
    auto weak = c_.weakSelf();
    challenge_ = translator_->authenticateWithTarget([weak](FVBookTranslator& sender) {
        if (auto self = weak.lock()) self->opening_->bookContentAuthenticated(sender);
    });
    // No challenge to present counts as a cancelled one, so the reader still gets the retry offer.
    if (!challenge_) {
        bookContentAuthenticateCanceled();
        return;
    }
    challenge_->setCancelAction([weak](FVAuthenticationChallenge&) {
        if (auto self = weak.lock()) self->opening_->bookContentAuthenticateCanceled();
    });
    // A reader that is not on screen cannot present the prompt yet; the flag records that the
    // challenge is still to be shown.
    challengePending_ = !c_.visible_;
    if (c_.visible_) FVAuthenticationManager::sharedManager().authenticateChallenge(challenge_);
}

void FVBookOpening::bookContentAuthenticated(FVBookTranslator& sender) {
    // A cancel or a new book clears challenge_, so an answer that comes after either is dropped.
    if (&sender != translator_.get() || !challenge_) return;
    if (translator_->authenticationRequired()) {
        // Asked again on the next turn: a cancelled prompt answers nothing first, and its
        // cancel action, which follows at once, withdraws the challenge.
        auto challenge = challenge_;
        c_.schedule(0.0, false, [challenge](FVBookController& self, core::Timer&) {
            // The challenge may have been withdrawn or replaced before the timer fires; only the
            // one still held is presented again.
            if (self.opening_->challenge_ == challenge)
                FVAuthenticationManager::sharedManager().authenticateChallenge(challenge);
        });
        return;
    }
    // The manager is told while the challenge is still held; only then is it released and
    // translation started.
    FVAuthenticationManager::sharedManager().challengeAuthenticated(challenge_);
    challenge_.reset();
    translateBookContent();
}

void FVBookOpening::bookContentAuthenticateCanceled() {
    challenge_.reset();
    challengePending_ = false;
    // The translator goes too, so the retry below asks the library for a new one and starts
    // authentication from the beginning.
    translator_.reset();
    auto weak = c_.weakSelf();
    c_.setStatusText(core::L("Authentication Failed:"), core::L("Try Again?"), [weak] {
        if (auto self = weak.lock()) {
            self->setStatusText(std::nullopt);
            self->opening_->initializeAndAuthenticateTranslation();
        }
    });
}

// The translator runs even when no translation is required, since its completion is what delivers
// the content. Only the status text depends on the need.
void FVBookOpening::translateBookContent() {
    if (translator_->translationRequired()) c_.setStatusText(core::L("Translating Book Format..."));
    auto weak = c_.weakSelf();
    translator_->translateInBackgroundWithCompletionTarget([weak](FVBookTranslator& sender) {
        if (auto self = weak.lock()) self->opening_->bookContentTranslated(sender);
    });
}

void FVBookOpening::bookContentTranslated(FVBookTranslator& sender) {
    // A translator that was replaced (another book, "Try Again?") reports to nobody.
    if (&sender != translator_.get()) return;
    // Moving the translator out empties the member, so a repeated completion fails the test above,
    // while the local keeps the sender alive to the end of this method.
    auto translator = std::move(translator_);
    auto content = translator->bookContent();
    if (!content) {
        c_.setStatusText(core::L("Unable to Open Book"));
        // The reader is told why in plain words, as an import tells it; the translator's own
        // text names files inside the library and goes to the log.
        const auto error = translator->translateError();
        if (!error || error->empty()) return;
        core::log("Unable to open " + (c_.book_ ? c_.book_->title() : std::string("a book")) + ": " + *error);
        c_.showError(FVBookTranslator::unreadableReason(translator.get(), std::string(), std::string()));
        return;
    }
    c_.content_ = content;
    c_.position_.sectionCount = c_.content_->sectionCount();
    // Content that is compressed and not yet expanded stops here; bookContentExploded carries on
    // to the page view. Other content goes straight on.
    if (c_.content_->explodable() && !c_.content_->exploded()) {
        c_.setStatusText(core::L("Expanding Compressed Book..."));
        exploder_ = c_.content_->exploder();
        if (!exploder_) {
            c_.setStatusText(core::L("Unable to Expand Book"));
            return;
        }
        exploder_->setDirectory(library()->optimizedPathForBook(*c_.book_, true));
        auto weak = c_.weakSelf();
        exploder_->explodeInBackgroundWithCompletionTarget([weak](FVBookExploder& sender) {
            if (auto self = weak.lock()) self->opening_->bookContentExploded(sender);
        });
        return;
    }
    c_.setStatusText(std::nullopt);
    // loadBookView works on the screen's outlets, so it is called only once the view is loaded;
    // until then the content waits in the controller.
    if (c_.isViewLoaded()) loadBookView();
}

void FVBookOpening::bookContentExploded(FVBookExploder& sender) {
    if (&sender != exploder_.get()) return;
    auto exploder = std::move(exploder_);
    // Success is judged by the content itself, not by the exploder: the content must now report
    // that it is expanded.
    if (c_.content_ && c_.content_->exploded()) {
        c_.setStatusText(std::nullopt);
        if (c_.isViewLoaded()) loadBookView();
        return;
    }
    c_.setStatusText(core::L("Unable to Expand Book"));
    const auto error = exploder->explodeError();
    if (error && !error->empty()) c_.showError(*error);
}

void FVBookOpening::loadBookView() {
    // If the controller puts this off, the same method is handed over to run later, and nothing
    // has been changed yet.
    if (c_.putOffWhileWaiting([](FVBookController& self) { self.opening_->loadBookView(); })) return;
    // A preview or zoom ends unsaved, and its page view goes back where it came from before
    // it is released.
    if (c_.input_->resizeView_) c_.input_->resizeComplete();
    c_.input_->zoomScale_ = 0.0;
    if (c_.bookView_) {
        // The delegate is cleared first, so that stopping and removing the old page view sends
        // nothing to the controller.
        c_.bookView_->setDelegate(nullptr);
        c_.bookView_->stopLoading();
        c_.bookView_->removeFromSuperview();
        c_.bookView_.reset();
    }
    c_.cancelTimers();
    c_.contentRendered_ = false;
    // A new book's first page on the shown reader lets its controls go as an opening does.
    if (c_.visible_ && c_.controls_->controlsVisible_) c_.hideControlsAfterFirstPage_ = true;
    c_.controls_->hideTouchZones();

    c_.o_.loadProgressView->setHidden(true);
    c_.o_.bookBackgroundView->setBackgroundColor(std::nullopt);
    c_.o_.bookBackgroundImageView->setImage({});
    c_.o_.bookBackgroundImageView->setHidden(true);
    c_.o_.bookSnapshotView->setHidden(true);
    c_.o_.bookPositionView->setHidden(true);
    c_.o_.bookmarkView->setHidden(true);
    c_.o_.positionControl->setValue(0.0);
    hideSplashView();
    c_.o_.positionHUDView->setChapterText("");
    c_.o_.positionHUDView->setPageText("");
    c_.o_.positionHUDView->setBookPositionText("");
    c_.input_->setSliding(0);
    c_.originReadPosition_ = -1.0;
    c_.screenShiftDirection_ = 0;
    c_.input_->turning_ = false;
    c_.screenImageAfterTurn_ = -1;
    // Pictures of the old book's screens must go before loadSplashImage records a new one, or a
    // lookup by read position could find them.
    c_.screenImagePortrait_.reset();
    c_.screenImageLandscape_.reset();
    c_.prevScreenImage_ = {};
    c_.shownLeavingImage_ = {};
    c_.updateTitleAuthorLabels();
    c_.controls_->updateAvailableControls();
    c_.controls_->updateBackForwardButtons();
    c_.updateOverlayStyle();
    c_.updateBackground();

    // With no book there is nothing to wait for: the status says so, and no spinner turns.
    if (!c_.book_) {
        setLoading(false);
        return;
    }
    // Called too early, this only shows the loading state; the completion of the translation or
    // expansion calls the method again.
    if (!c_.content_ || (exploder_ && exploder_->exploding())) {
        setLoading(true);
        return;
    }
    try {
        c_.bookView_ = FVBookView::bookViewForContent(c_.content_, c_.o_.bookContainerView->bounds());
        if (!c_.bookView_) throw core::Exception(FVBookView::ContentException, "No view for the book");
        c_.o_.bookContainerView->insertSubviewBelow(c_.bookView_, c_.o_.bookPositionView.get());
        c_.bookView_->setDelegate(&c_);
        // The page starts invisible and is shown when setLoading(false) runs, so a half-loaded
        // page is not seen.
        c_.bookView_->setAlpha(0.0);
        c_.bookView_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        // The position must be known before the splash is loaded: the picture is recorded under it
        // and looked up by it.
        c_.readPosition_ = c_.bookView_->readPositionForBookmarkLocation(c_.book_->location());
        loadSplashImage();
        const bool splash = setLoadingReadPosition(c_.readPosition_);
        // The touch zones show only when a splash was found and the book opens at its very start,
        // position 0.0.
        if (splash && c_.readPosition_ == 0.0) c_.controls_->displayTouchZones();
        // The page is loaded on a later timer call, after the loading state and the splash have
        // been set up here.
        c_.schedule(0.0, false, [](FVBookController& self, core::Timer&) { self.opening_->restoreReadPosition(); });
    } catch (const core::Exception& e) {
        bookViewCreationFailed(e.reason());
    } catch (const std::exception& e) {
        bookViewCreationFailed(e.what());
    }
}

// Also handles a failure after the view was inserted: it is detached from the controller and the
// screen before release. The content goes as well.
void FVBookOpening::bookViewCreationFailed(const std::string& reason) {
    if (c_.bookView_) {
        c_.bookView_->setDelegate(nullptr);
        c_.bookView_->removeFromSuperview();
    }
    c_.bookView_.reset();
    c_.content_.reset();
    c_.position_.sectionCount = 0;
    c_.setStatusText(core::L("Book Display Error"));
    c_.showError(reason);
}

void FVBookOpening::restoreReadPosition() {
    if (!c_.bookView_ || !c_.content_) return;
    c_.bookView_->highlightSearchResults(c_.searcher_);
    if (c_.book_ && library()) c_.bookView_->highlightAnnotations(library()->annotationsInBook(*c_.book_));
    // A book of one section needs no measuring, so its sizes are reported at once. Otherwise a
    // sizer, if the content has one, works in the background and reports through sizerFinished.
    if (c_.content_->sectionCount() != 1) {
        sizer_ = c_.content_->sizer();
        if (sizer_) {
            auto weak = c_.weakSelf();
            sizer_->calculateSectionSizesInBackgroundWithCompletionTarget([weak](FVBookSizer& sender) {
                if (auto self = weak.lock()) self->opening_->sizerFinished(sender);
            });
        }
    } else {
        c_.controls_->sectionSizesCalculated();
    }
    // If the saved position cannot be loaded, the book opens at the start of its first section.
    if (!c_.bookView_->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(c_.readPosition_)))
        c_.bookView_->loadBookTargetPosition(FVBookTargetPosition::initWithSection(0, 0.0));
}

void FVBookOpening::loadSplashImage() {
    try {
        if (!c_.book_ || !library()) return;
        const std::string file = library()->splashFileForBook(*c_.book_, false);
        const double time = core::Paths::modificationTime(file);
        // The picture must be newer than the last style change and no older than the last access.
        // With a style change at 100 and an access at 200, a file from 200 is used and one from
        // 199 is not; a style change at 200 would rule out both.
        if (time != 0.0 && time > defaults().lastBookStyleChangeTime() && time >= c_.book_->lastAccessTime()) {
            const gfx::Image image = gfx::Image::fromFile(file);
            if (image) {
                auto record = std::make_shared<FVBookScreenImage>(image, c_.readPosition_);
                record->setTime(time);
                c_.updateOrientedScreenImage(std::move(record));
            }
        }
        // The file serves one opening only.
        library()->setSplashData(std::nullopt, *c_.book_);
    } catch (...) {
    }
}

// The picture is set before setLoading(true), which looks for it to choose between showing the
// splash and fading out the page.
bool FVBookOpening::setLoadingReadPosition(double readPosition) {
    auto image = c_.screenImageForReadPosition(readPosition, false);
    const bool found = image && image->image();
    if (found) {
        c_.o_.splashImageView->setImage(image->image());
        c_.o_.splashInactiveView->setHidden(false);
    } else {
        // Nothing to show: an earlier screen's image must not come back with the loading.
        hideSplashView();
    }
    setLoading(true);
    return found;
}

bool FVBookOpening::loading() const { return loading_ || !c_.content_ || (exploder_ && exploder_->exploding()); }

// Switching on hides the page behind the splash, if there is one, and starts the spinner.
// Switching off reverses this, but not before the minimum time has passed. Without a loaded view
// only the flag and the page-change count move.
void FVBookOpening::setLoading(bool on) {
    // A picture set but still hidden needs another pass even when the state is unchanged, for
    // example a new splash set while the book is already loading.
    const bool splashWaiting =
        c_.o_.splashImageView && c_.o_.splashImageView->image() && c_.o_.splashImageView->isHidden();
    if (on == loading_ && !splashWaiting) return;
    ++c_.pageChanges_;
    const bool dark = c_.o_.bookSnapshotView && c_.o_.bookSnapshotView->darkScreenColor();
    if (c_.isViewLoaded() && on) {
        // Only the start of a load sets the time; a repeated call while loading does not extend
        // it.
        if (!loading_) minDisableLoadTime_ = core::timeIntervalSinceReferenceDate() + kMinLoadTime;
        if (c_.o_.splashImageView->image()) {
            if (c_.bookView_) c_.bookView_->setAlpha(0.0);
            c_.o_.splashImageView->setHidden(false);
            c_.o_.splashImageView->setAlpha(1.0);
        } else if (c_.bookView_) {
            if (dark)
                c_.bookView_->setAlpha(0.0);
            else
                ui::View::animate(FVBookController::FadeDuration, [&] { c_.bookView_->setAlpha(0.0); });
        }
        c_.o_.loadIndicator->startAnimating();
    } else if (c_.isViewLoaded() && !on) {
        const double now = core::timeIntervalSinceReferenceDate();
        // A load begun at 10.0 may end at 10.3. If it is done at 10.1, the timer is set for the
        // remaining 0.2 seconds, and loading_ stays true until then.
        if (loading_ && minDisableLoadTime_ > now) {
            if (disableLoadTimer_) disableLoadTimer_->invalidate();
            disableLoadTimer_ = c_.schedule(minDisableLoadTime_ - now, false, [](FVBookController& self, core::Timer&) {
                self.opening_->disableLoading();
            });
            return;
        }
        const bool splashShown = !c_.o_.splashImageView->isHidden();
        // The page is settled only once it shows fully: the screen image waits for the fade.
        bool fading = false;
        if (splashShown || (c_.bookView_ && c_.bookView_->alpha() < 1.0)) {
            // On a dark screen the page appears at once, without the fade.
            if (dark) {
                if (c_.bookView_) c_.bookView_->setAlpha(1.0);
                c_.o_.splashImageView->setAlpha(0.0);
                hideSplashView();
            } else {
                fading = true;
                auto weak = c_.weakSelf();
                auto page = c_.bookView_;
                auto splash = c_.o_.splashImageView;
                ui::View::animate(
                    FVBookController::FadeDuration,
                    [&] {
                        if (page) page->setAlpha(1.0);
                        splash->setAlpha(0.0);
                    },
                    [weak](bool) {
                        auto self = weak.lock();
                        // A load begun during the fade may have raised the splash again; hiding it
                        // now would uncover the unfinished page.
                        if (!self || self->opening_->loading_) return;
                        self->opening_->hideSplashView();
                        self->scheduleScreenImageCache();
                    });
            }
        }
        // With a fade running, its completion schedules this instead.
        if (!fading) c_.scheduleScreenImageCache();
        c_.o_.loadIndicator->stopAnimating();
        c_.o_.loadProgressView->setHidden(true);
        // A repeating progress timer must not outlive the load it measures.
        if (c_.loadProgressTimer_) c_.loadProgressTimer_->invalidate();
        c_.loadProgressTimer_.reset();
    }
    loading_ = on;
    if (c_.isViewLoaded()) c_.controls_->updateAvailableControls();
}

// Runs when the minimum time is up. The timer is released first, then setLoading checks the time
// afresh and finishes the switch.
void FVBookOpening::disableLoading() {
    disableLoadTimer_.reset();
    setLoading(false);
}

void FVBookOpening::hideSplashView() {
    c_.o_.splashImageView->setHidden(true);
    c_.o_.splashInactiveView->setHidden(true);
    // The image is cleared as well as hidden, because setLoading takes an image in a hidden splash
    // view as one waiting to be shown.
    c_.o_.splashImageView->setImage({});
}

// Ends in the same call that restoreReadPosition makes directly for a book of one section.
void FVBookOpening::sizerFinished(FVBookSizer& sender) {
    if (&sender != sizer_.get()) return;  // a sizer of another book, or one replaced
    c_.controls_->sectionSizesCalculated();
}
