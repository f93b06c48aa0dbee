#pragma once
// A full-window screen that plays one movie. It closes itself when the movie ends, on the
// player's close control and on a failure; the finish handler hears why (no error: the end
// or the close control). Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Errors.h"
#include "platform/core/NotificationCenter.h"
#include "platform/media/MoviePlayer.h"
#include "platform/ui/ViewController.h"

namespace media {

class MoviePlayerViewController : public ui::ViewController {
public:
    explicit MoviePlayerViewController(std::string url);

    MoviePlayer& moviePlayer() { return *player_; }
    void setFinishHandler(std::function<void(const std::optional<core::Error>&)> handler) {
        finishHandler_ = std::move(handler);
    }

    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    void playerDidFinish();

    std::shared_ptr<MoviePlayer> player_;
    core::ObserverToken finishObserver_;
    std::function<void(const std::optional<core::Error>&)> finishHandler_;
    bool started_ = false;
};

// Presents the movie screen over everything the presenter shows and starts it.
void presentMoviePlayerViewControllerAnimated(ui::ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> player);

}  // namespace media
