#pragma once
// Plays a movie (a file or an http URL) over GTK's media stream (GStreamer underneath).
// The player's view fills the window: the picture, and a close control in its top-left
// corner. When the movie ends, fails or is closed, the player stops, hides its view and
// posts "MPMoviePlayerPlaybackDidFinishNotification" with itself as the object, once.
// Whether a stream plays depends on the codecs installed; one that cannot is an error,
// which finishes the player like the end does. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Errors.h"
#include "platform/ui/View.h"

typedef struct _GtkMediaStream GtkMediaStream;

namespace media {

class MoviePlayer : public std::enable_shared_from_this<MoviePlayer> {
public:
    static constexpr const char* PlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";

    explicit MoviePlayer(std::string url);
    ~MoviePlayer();
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    const std::string& url() const { return url_; }
    // The full-window view with the picture and the close control; the caller puts it
    // into the window and sizes it.
    const std::shared_ptr<ui::View>& view();

    void play();
    // Stops and finishes (as the close control does).
    void stop();

    bool isFinished() const { return finished_; }
    // Why it finished early, when the stream failed.
    const std::optional<core::Error>& error() const { return error_; }

private:
    void finish();
    static void onNotify(GtkMediaStream* stream, void* param, MoviePlayer* self);

    std::string url_;
    GtkMediaStream* stream_ = nullptr;
    std::shared_ptr<ui::View> view_;
    bool finished_ = false;
    bool finishing_ = false;
    std::optional<core::Error> error_;
};

}  // namespace media
