/*
 * Runs one HTTP exchange through libsoup's asynchronous calls and turns each outcome into a
 * delegate call. The factory calls start(), which sends the message; onSent() delivers the
 * response, and readNext() and onRead() then alternate until an empty read or an error. Signals
 * from the message feed touch(), which restarts the idle timer, and onAuthenticate() stops that
 * timer while a challenge is open. The flag finished_ is shared by all these paths: once it is
 * set, late callbacks only free what they were handed. A separate blocking call uses its own
 * session and none of this state.
 */
#include "platform/net/URLConnection.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>

#include "platform/net/Session.h"

namespace net {

namespace {

// The upper bound of one read, not a fixed size: a shorter chunk is normal and does not mean the
// body has ended.
constexpr gsize kChunkSize = 64 * 1024;

// A header that the server sent several times yields one pair for each occurrence, in order;
// joining them is left to the lookup in URLResponse.
std::vector<std::pair<std::string, std::string>> headersOf(SoupMessageHeaders* headers) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!headers) return out;
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) {
            static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name, value);
        },
        &out);
    return out;
}

// The message's URI follows redirects, so after a reply this is the address that finally answered,
// which may differ from the request's. Callers fall back to the request's URL on nullopt.
std::optional<URL> urlOf(SoupMessage* msg) {
    GUri* uri = soup_message_get_uri(msg);
    if (!uri) return std::nullopt;
    gchar* text = g_uri_to_string(uri);
    auto url = URL::withString(text);
    g_free(text);
    return url;
}

core::Error urlError(int code, const std::string& description) { return {URLError::Domain, code, description}; }

}  // namespace

// Handed to each asynchronous libsoup/GIO call: the call may finish after the
// connection is gone.
struct URLConnection::Pending {
    std::weak_ptr<URLConnection> connection;
};

// Construction and start are two steps because start() calls weak_from_this(), which yields an
// empty pointer until a shared_ptr owns the object.
std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(const URLRequest& request, Delegate delegate) {
    std::shared_ptr<URLConnection> connection(new URLConnection(request, std::move(delegate)));
    connection->start();
    return connection;
}

URLConnection::URLConnection(const URLRequest& request, Delegate delegate)
    : request_(request), delegate_(std::move(delegate)) {}

// Reports nothing to the delegate. Operations still in flight hold only a weak pointer, so their
// callbacks find the connection gone and just clean up.
URLConnection::~URLConnection() {
    finished_ = true;
    if (timer_) timer_->invalidate();
    if (cancellable_) g_cancellable_cancel(cancellable_);
    releaseSoup();
    g_clear_object(&cancellable_);
}

SoupMessage* URLConnection::makeMessage(const URLRequest& request) {
    if (!request.url().isHTTP()) return nullptr;
    // The text is parsed again with libsoup's own flags, so an address that URL accepted can still
    // be refused here and give null.
    GUri* uri =
        g_uri_parse(request.url().absoluteString().c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    if (!uri) return nullptr;
    SoupMessage* msg = soup_message_new_from_uri(request.httpMethod().c_str(), uri);
    g_uri_unref(uri);
    if (!msg) return nullptr;
    if (!request.httpBody().empty()) {
        const std::string type = request.valueForHTTPHeaderField("Content-Type");
        GBytes* body = g_bytes_new(request.httpBody().data(), request.httpBody().size());
        // libsoup takes its own reference to the bytes, so the local one is dropped right after. A
        // null type leaves Content-Type unset.
        soup_message_set_request_body_from_bytes(msg, type.empty() ? nullptr : type.c_str(), body);
        g_bytes_unref(body);
    }
    // Replace, never append: a value the request joined stays one line.
    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    for (const auto& [name, value] : request.allHTTPHeaderFields())
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    // Cookies lent by the web views go as they are: the session's own jar would replace them.
    if (!request.valueForHTTPHeaderField("Cookie").empty()) soup_message_disable_feature(msg, SOUP_TYPE_COOKIE_JAR);
    return msg;
}

void URLConnection::start() {
    const bool http = request_.url().isHTTP();
    message_ = makeMessage(request_);
    if (!message_) {
        const core::Error error = http ? urlError(URLError::BadURL, "The address is not a valid web address.")
                                       : urlError(URLError::UnsupportedURL, "This kind of address cannot be loaded.");
        // Failures are reported later, as every other failure, never inside the call that started it.
        auto pending = std::make_shared<Pending>(Pending{weak_from_this()});
        // The connection counts as running until this timer fires. The weak pointer and the
        // finished_ test keep the error from arriving after a cancel or after the owner has let
        // go.
        core::Timer::scheduled(0, false, [pending, error](core::Timer&) {
            if (auto self = pending->connection.lock(); self && !self->finished_) self->fail(error);
        });
        return;
    }
    // The handlers receive a bare pointer to this connection, so releaseSoup() must disconnect
    // them before the object goes away.
    g_signal_connect(message_, "authenticate", G_CALLBACK(onAuthenticate), this);
    g_signal_connect(message_, "got-headers", G_CALLBACK(onProgress), this);
    g_signal_connect(message_, "wrote-headers", G_CALLBACK(onProgress), this);
    // This signal passes an extra chunk size, so a small adapter drops it to fit onProgress().
    g_signal_connect(message_, "wrote-body-data",
                     G_CALLBACK(+[](SoupMessage* msg, guint, gpointer data) { onProgress(msg, data); }), this);
    // Covers the stages before any HTTP data flows, such as resolving the name, connecting and the
    // TLS handshake, so a slow connection set-up still counts as progress.
    g_signal_connect(message_, "network-event", G_CALLBACK(onNetworkEvent), this);
    cancellable_ = g_cancellable_new();
    touch();
    // onSent() takes ownership of the Pending and frees it, whether the send worked or not.
    soup_session_send_async(Session::shared(), message_, G_PRIORITY_DEFAULT, cancellable_,
                            reinterpret_cast<GAsyncReadyCallback>(onSent), new Pending{weak_from_this()});
}

void URLConnection::cancel() {
    if (finished_) return;
    // Set before the GIO cancel, so the resulting "cancelled" completion is dropped in onSent() or
    // onRead() and not reported as a failure.
    finished_ = true;
    if (timer_) timer_->invalidate();
    if (cancellable_) g_cancellable_cancel(cancellable_);
    releaseSoup();
}

// Each call replaces the timer with a full interval: with a 60 second time-out, progress at second
// 50 moves the deadline to second 110. While a challenge is open it does nothing, so stray
// progress signals cannot restart the paused clock.
void URLConnection::touch() {
    if (finished_ || waitingChallenges_ > 0) return;
    if (timer_) timer_->invalidate();
    std::weak_ptr<URLConnection> weak = weak_from_this();
    // Zero or a negative interval means the default of 60 seconds, not an immediate failure.
    const double timeout = request_.timeoutInterval() > 0 ? request_.timeoutInterval() : URLRequest::kDefaultTimeout;
    // A weak pointer, because a strong one would let the timer keep a dropped connection alive
    // until it fired.
    timer_ = core::Timer::scheduled(timeout, false, [weak](core::Timer&) {
        if (auto self = weak.lock(); self && !self->finished_) {
            if (self->cancellable_) g_cancellable_cancel(self->cancellable_);
            self->fail(urlError(URLError::TimedOut, "The server did not answer in time."));
        }
    });
}

void URLConnection::pauseTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

// Safe to repeat, since both pointers are cleared after use. Because stream_ becomes null here,
// any code that runs after a delegate call must test finished_ before reading again.
void URLConnection::releaseSoup() {
    if (message_) {
        g_signal_handlers_disconnect_by_data(message_, this);
        g_clear_object(&message_);
    }
    if (stream_) {
        // Closed asynchronously so that the main loop does not block; nobody waits for the result,
        // hence no callback.
        g_input_stream_close_async(stream_, G_PRIORITY_DEFAULT, nullptr, nullptr, nullptr);
        g_clear_object(&stream_);
    }
}

// The one exit for failures. Only the first caller gets past the flag, so the delegate hears of at
// most one failure, and everything is released before it is told.
void URLConnection::fail(const core::Error& error) {
    if (finished_) return;
    finished_ = true;
    if (timer_) timer_->invalidate();
    if (cancellable_) g_cancellable_cancel(cancellable_);
    releaseSoup();
    // The delegate may drop its last reference to the connection inside the call; this one keeps
    // the object alive until the call returns.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->connectionDidFailWithError(*this, error);
}

// The domain is tested first because code numbers only have meaning within their domain.
// Connection refused, for example, becomes -1004 with a fixed text, while an I/O code with no case
// below stays at -1 and gets GLib's message appended after "The request failed: ".
core::Error URLConnection::errorFromGError(const GError* error) {
    int code = URLError::Unknown;
    std::string description = "The request failed";
    if (error->domain == G_RESOLVER_ERROR) {
        code = URLError::CannotFindHost;
        description = "The server could not be found.";
    } else if (error->domain == G_TLS_ERROR) {
        code = URLError::SecureConnectionFailed;
        description = "A secure connection to the server could not be made.";
    } else if (error->domain == SOUP_SESSION_ERROR) {
        code = URLError::BadServerResponse;
        description = "The server sent a reply that could not be read.";
    } else if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE:
            case G_IO_ERROR_NETWORK_UNREACHABLE:
                code = URLError::CannotConnectToHost;
                description = "Could not connect to the server.";
                break;
            case G_IO_ERROR_PARTIAL_INPUT:
            case G_IO_ERROR_BROKEN_PIPE:
                code = URLError::NetworkConnectionLost;
                description = "The connection to the server was lost before the reply was complete.";
                break;
            case G_IO_ERROR_TIMED_OUT:
                code = URLError::TimedOut;
                description = "The server did not answer in time.";
                break;
            case G_IO_ERROR_CANCELLED:
                code = URLError::Cancelled;
                description = "The request was cancelled.";
                break;
            default:
                break;
        }
    }
    if (code == URLError::Unknown && error->message) description += std::string(": ") + error->message;
    return urlError(code, description);
}

void URLConnection::failWithGError(const GError* error) { fail(errorFromGError(error)); }

std::optional<core::Data> URLConnection::sendSynchronousRequest(const URLRequest& request,
                                                                std::optional<URLResponse>& response,
                                                                core::Error& error) {
    response.reset();
    SoupMessage* msg = makeMessage(request);
    if (!msg) {
        error = request.url().isHTTP() ? urlError(URLError::BadURL, "The address is not a valid web address.")
                                       : urlError(URLError::UnsupportedURL, "This kind of address cannot be loaded.");
        return std::nullopt;
    }
    // A session of its own: the shared one belongs to the main loop, which this call blocks.
    SoupSession* session = soup_session_new();
    // libsoup takes whole seconds and reads 0 as no time-out, so the value is rounded up and kept
    // at 1 or more: 2.5 becomes 3, and 0.2 becomes 1.
    soup_session_set_timeout(session, static_cast<guint>(std::max(1.0, std::ceil(request.timeoutInterval()))));
    soup_session_set_idle_timeout(session, static_cast<guint>(std::max(1.0, std::ceil(request.timeoutInterval()))));
    GError* gerror = nullptr;
    GBytes* bytes = soup_session_send_and_read(session, msg, nullptr, &gerror);
    std::optional<core::Data> result;
    // Any complete reply counts as success here, including a 404 or 500; the caller has to look at
    // the response's status. On this path the error argument is left untouched.
    if (bytes) {
        auto url = urlOf(msg);
        response.emplace(url ? *url : request.url(), static_cast<int>(soup_message_get_status(msg)),
                         headersOf(soup_message_get_response_headers(msg)));
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
        result = core::Data(data, data + size);
        g_bytes_unref(bytes);
    } else {
        error = errorFromGError(gerror);
        g_clear_error(&gerror);
    }
    g_object_unref(msg);
    g_object_unref(session);
    return result;
}

void URLConnection::onSent(void* source, void* result, void* data) {
    // Owns the Pending from here on, so every return below frees it.
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), G_ASYNC_RESULT(result), &error);
    auto self = pending->connection.lock();
    // The finish call above has to run even when nobody is interested any more, since it hands
    // over the stream or the error that is released here.
    if (!self || self->finished_) {
        g_clear_error(&error);
        if (stream) g_object_unref(stream);
        return;
    }
    core::guardCallback([&] {
        if (!stream) {
            self->failWithGError(error);
            return;
        }
        self->stream_ = stream;
        // The connection owns the stream now; clearing the local keeps the final unref below from
        // releasing it a second time.
        stream = nullptr;
        self->touch();
        auto url = urlOf(self->message_);
        URLResponse response(url ? *url : self->request_.url(),
                             static_cast<int>(soup_message_get_status(self->message_)),
                             headersOf(soup_message_get_response_headers(self->message_)));
        if (auto d = self->delegate_.lock()) d->connectionDidReceiveResponse(*self, response);
        // The delegate may have cancelled during the response call, which leaves stream_ null.
        if (!self->finished_) self->readNext();
    });
    g_clear_error(&error);
    if (stream) g_object_unref(stream);
}

// One read is outstanding at a time: the next is requested only after the delegate has had the
// previous chunk, which keeps the data in order.
void URLConnection::readNext() {
    g_input_stream_read_bytes_async(stream_, kChunkSize, G_PRIORITY_DEFAULT, cancellable_,
                                    reinterpret_cast<GAsyncReadyCallback>(onRead), new Pending{weak_from_this()});
}

void URLConnection::onRead(void* source, void* result, void* data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), G_ASYNC_RESULT(result), &error);
    auto self = pending->connection.lock();
    if (self && !self->finished_) {
        core::guardCallback([&] {
            if (!bytes) {
                self->failWithGError(error);
            } else if (g_bytes_get_size(bytes) == 0) {
                self->finishLoading();
            } else {
                self->touch();
                gsize size = 0;
                auto* p = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
                // Copied out of the GBytes, which is released at the end of this callback.
                core::Data chunk(p, p + size);
                if (auto d = self->delegate_.lock()) d->connectionDidReceiveData(*self, chunk);
                if (!self->finished_) self->readNext();
            }
        });
    }
    g_clear_error(&error);
    if (bytes) g_bytes_unref(bytes);
}

// Unlike fail(), this does not trigger the cancellable, as the body has been read to its end and
// no operation is left to stop.
void URLConnection::finishLoading() {
    finished_ = true;
    if (timer_) timer_->invalidate();
    releaseSoup();
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->connectionDidFinishLoading(*this);
}

void URLConnection::onProgress(SoupMessage*, void* data) { static_cast<URLConnection*>(data)->touch(); }

void URLConnection::onNetworkEvent(SoupMessage*, int, void*, void* data) { static_cast<URLConnection*>(data)->touch(); }

std::shared_ptr<URLAuthenticationChallenge> URLConnection::makeChallenge(SoupAuth* auth, bool retrying) {
    // Counts refusals in a row: the first demand gives 0, and a login that is then rejected gives
    // 1, then 2. A demand that is not a retry starts again at 0.
    failureCount_ = retrying ? failureCount_ + 1 : 0;
    auto url = urlOf(message_);
    const URL& where = url ? *url : request_.url();
    ProtectionSpace space;
    space.host = where.host();
    // The implied port is filled in, so an https address without a port gives 443, not -1.
    space.port = where.effectivePort();
    space.protocol = where.scheme();
    if (const char* realm = soup_auth_get_realm(auth)) space.realm = realm;
    if (const char* scheme = soup_auth_get_scheme_name(auth)) space.authenticationMethod = scheme;
    space.isProxy = soup_auth_is_for_proxy(auth);
    URLResponse refusal(where, static_cast<int>(soup_message_get_status(message_)),
                        headersOf(soup_message_get_response_headers(message_)));

    // The responder shares this reference, so the auth stays valid however late the answer comes.
    // The connection is held weakly, so an open challenge does not keep it alive.
    std::shared_ptr<SoupAuth> held(SOUP_AUTH(g_object_ref(auth)), g_object_unref);
    std::weak_ptr<URLConnection> weak = weak_from_this();
    return std::make_shared<URLAuthenticationChallenge>(
        space, failureCount_, refusal,
        [weak, held](URLAuthenticationChallenge::Answer answer, const URLCredential* credential) {
            // A connection that is gone has cancelled its message already.
            if (auto self = weak.lock(); self && !self->finished_)
                self->answerChallenge(held.get(), answer, credential);
        });
}

void URLConnection::answerChallenge(SoupAuth* auth, URLAuthenticationChallenge::Answer answer,
                                    const URLCredential* credential) {
    // Lowered before the touch() at the end, which restarts the idle timer only once no challenge
    // is waiting.
    if (waitingChallenges_ > 0) --waitingChallenges_;
    // Concurrent requests to one space share the auth: another answer may have settled it.
    const bool settled = soup_auth_is_authenticated(auth) || soup_auth_is_cancelled(auth);
    switch (answer) {
        case URLAuthenticationChallenge::Answer::UseCredential:
            if (!settled) soup_auth_authenticate(auth, credential->user.c_str(), credential->password.c_str());
            break;
        case URLAuthenticationChallenge::Answer::ContinueWithoutCredential:
            if (!settled) soup_auth_cancel(auth);
            break;
        case URLAuthenticationChallenge::Answer::Cancel:
            if (!settled) soup_auth_cancel(auth);
            // fail() releases the message and ends the request, so this case returns without
            // restarting the timer.
            fail(urlError(URLError::UserCancelledAuthentication, "The login was cancelled."));
            return;
    }
    touch();
}

int URLConnection::onAuthenticate(SoupMessage*, SoupAuth* auth, int retrying, void* data) {
    auto* self = static_cast<URLConnection*>(data);
    // FALSE tells libsoup that nobody will answer, so it does not wait for a login.
    if (self->finished_) return FALSE;
    // The delegate may drop the connection inside its call. Declared before the challenge, this
    // reference also outlives it, so an answer sent by the challenge's destructor still finds the
    // connection.
    auto keep = self->shared_from_this();
    // Raised before the delegate is called, because the answer may come within that call and
    // answerChallenge() lowers the count again.
    ++self->waitingChallenges_;
    self->pauseTimer();
    auto challenge = self->makeChallenge(auth, retrying);
    core::guardCallback([&] {
        if (auto d = self->delegate_.lock())
            d->connectionDidReceiveAuthenticationChallenge(*self, challenge);
        else
            challenge->continueWithoutCredential();
    });
    // The auth is held by the challenge and answered now or later.
    return TRUE;
}

}  // namespace net
