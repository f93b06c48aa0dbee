/*
 * Wraps a MoviePlayer in a modal screen. loadView() puts the player's view into a black root view,
 * the first viewDidAppear() starts playback, and the player's finish notification leads to
 * playerDidFinish(), which dismisses the screen and then calls the handler.
 */
#include "platform/media/MoviePlayerViewController.h"

#include "platform/core/MainLoop.h"
#include "platform/gfx/Color.h"

namespace media {

MoviePlayerViewController::MoviePlayerViewController(std::string url)
    : player_(std::make_shared<MoviePlayer>(std::move(url))) {
    setModalInPopover(true);
    finishObserver_ =
        core::NotificationCenter::defaultCenter().addObserver(MoviePlayer::PlaybackDidFinishNotification, player_.get(),
                                                              [this](const core::Notification&) { playerDidFinish(); });
}

void MoviePlayerViewController::loadView() {
    auto view = std::make_shared<ui::View>(ui::Rect(0, 0, 320, 480));
    view->setBackgroundColor(gfx::Color::black());
    auto movie = player_->view();
    movie->setFrame(view->bounds());
    view->addSubview(movie);
    setView(view);
}

void MoviePlayerViewController::viewDidAppear(bool) {
    // The screen can appear more than once; only the first time starts the movie.
    if (started_) return;
    started_ = true;
    player_->play();
}

void MoviePlayerViewController::playerDidFinish() {
    // Dismissing may drop the last reference to this controller, and finishHandler_ is still
    // needed after it.
    auto keep = std::static_pointer_cast<MoviePlayerViewController>(shared_from_this());
    auto error = player_->error();
    if (presentingViewController()) dismissModalViewControllerAnimated(true);
    if (finishHandler_) finishHandler_(error);
}

void presentMoviePlayerViewControllerAnimated(ui::ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> player) {
    presenter.presentModalViewController(std::move(player), true);
}

}  // namespace media
