/*
 * Plays one stream and reports its end once, whichever way it comes. The signals for the end and
 * for an error go through onNotify(), which defers to the main loop, while stop() calls finish()
 * directly; finish() hides the view and posts the notification. The player must be held by a
 * shared_ptr, because the close button and the deferred finish reach it through weak_from_this().
 */
#include "platform/media/MoviePlayer.h"

#include <gtk/gtk.h>

#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/Button.h"

namespace media {

namespace {

// The picture of the stream, letterboxed on black.
class MovieView : public ui::View {
public:
    explicit MovieView(GtkMediaStream* stream) {
        GtkWidget* picture = gtk_picture_new_for_paintable(GDK_PAINTABLE(stream));
        gtk_picture_set_keep_aspect_ratio(GTK_PICTURE(picture), TRUE);
        setContentWidget(picture);
        setBackgroundColor(gfx::Color::black());
    }
};

constexpr double kCloseSize = 44.0;

}  // namespace

MoviePlayer::MoviePlayer(std::string url) : url_(std::move(url)) {
    GFile* file = g_file_new_for_uri(url_.c_str());
    stream_ = gtk_media_file_new_for_file(file);
    g_object_unref(file);
    g_signal_connect(stream_, "notify::ended", G_CALLBACK(onNotify), this);
    g_signal_connect(stream_, "notify::error", G_CALLBACK(onNotify), this);
}

MoviePlayer::~MoviePlayer() {
    // The handlers hold a bare pointer to this player, so they go before the teardown can raise
    // another notification.
    g_signal_handlers_disconnect_by_data(stream_, this);
    gtk_media_stream_pause(stream_);
    if (view_) view_->removeFromSuperview();
    view_.reset();
    g_object_unref(stream_);
}

const std::shared_ptr<ui::View>& MoviePlayer::view() {
    if (!view_) {
        view_ = std::make_shared<MovieView>(stream_);
        view_->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
        auto close = std::make_shared<ui::Button>(ui::Rect{10, 10, kCloseSize * 2, kCloseSize});
        close->setTitle(core::L("Done"));
        // The player owns the view and the view its button, so a strong reference here would be a
        // cycle that keeps them all alive.
        std::weak_ptr<MoviePlayer> weak = weak_from_this();
        close->addAction([weak] {
            if (auto self = weak.lock()) self->stop();
        });
        view_->addSubview(close);
    }
    return view_;
}

void MoviePlayer::play() {
    if (finished_) return;
    gtk_media_stream_play(stream_);
    // A stream that failed while it was being made reports no change any more.
    if (gtk_media_stream_get_error(stream_)) onNotify(stream_, nullptr, this);
}

void MoviePlayer::stop() {
    gtk_media_stream_pause(stream_);
    finish();
}

void MoviePlayer::onNotify(GtkMediaStream* stream, void*, MoviePlayer* self) {
    if (const GError* error = gtk_media_stream_get_error(stream)) {
        if (!self->error_) self->error_ = core::Error{g_quark_to_string(error->domain), error->code, error->message};
    } else if (!gtk_media_stream_get_ended(stream)) {
        // The ended property also notifies when it turns back to false, which is no reason to
        // finish.
        return;
    }
    // Finish outside GTK's signal: observers release the player.
    std::weak_ptr<MoviePlayer> weak = self->weak_from_this();
    core::runOnMainThread([weak] {
        if (auto player = weak.lock()) player->finish();
    });
}

void MoviePlayer::finish() {
    if (finished_ || finishing_) return;
    // Both flags are set before posting, so an observer that calls play() or stop() starts nothing
    // and causes no second notification.
    finishing_ = true;
    finished_ = true;
    if (view_) view_->setHidden(true);
    auto keep = weak_from_this().lock();  // an observer may drop the last reference
    core::NotificationCenter::defaultCenter().post(PlaybackDidFinishNotification, this);
    finishing_ = false;
}

}  // namespace media
