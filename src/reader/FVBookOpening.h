#pragma once
// Opening and restoring a book for the reading screen: the translation (with its password
// prompt), the expansion and the section sizing, each on the format's thread and reporting
// back on the main thread, where a report from a worker that is no longer the current one is
// dropped; then the page view made for the content, the restore of the stored position, and
// the loading state with the last screen image shown over the page meanwhile.
// Owned by FVBookController, which it reaches through the reference it was made with; only the
// controller and its other rooms use it, so its state lies open to them. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FVBookController.h"

class FVBookOpening {
public:
    explicit FVBookOpening(FVBookController& reader) : c_(reader) {}
    FVBookOpening(const FVBookOpening&) = delete;
    FVBookOpening& operator=(const FVBookOpening&) = delete;

    bool loading() const;
    void setLoading(bool on);

    // The opening pipeline.
    void loadBookContent();
    void initializeAndAuthenticateTranslation();
    void bookContentAuthenticated(FVBookTranslator& sender);
    void bookContentAuthenticateCanceled();
    void translateBookContent();
    void bookContentTranslated(FVBookTranslator& sender);
    void bookContentExploded(FVBookExploder& sender);
    void sizerFinished(FVBookSizer& sender);
    void loadBookView();
    void bookViewCreationFailed(const std::string& reason);
    void restoreReadPosition();
    void loadSplashImage();
    bool setLoadingReadPosition(double readPosition);
    void disableLoading();
    void hideSplashView();

    // The reading screen this room belongs to.
    FVBookController& c_;
    std::shared_ptr<FVAuthenticationChallenge> challenge_;
    bool challengePending_ = false;  // made while hidden: submitted when the screen appears
    std::shared_ptr<FVBookTranslator> translator_;
    std::shared_ptr<FVBookExploder> exploder_;
    std::shared_ptr<FVBookSizer> sizer_;
    std::shared_ptr<core::Timer> disableLoadTimer_;
    bool loading_ = false;
    double minDisableLoadTime_ = 0.0;
};
