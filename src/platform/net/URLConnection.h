#pragma once
// An asynchronous HTTP request on the main loop (libsoup). Delegate calls come in the
// order response, data (zero or more), then finish or failure; an authentication
// challenge may come before the response. Nothing is called after cancel() or after
// the last owner dropped the connection (dropping it cancels it). The time-out is an
// idle one: it restarts whenever the request makes progress (connecting, sending,
// receiving), stops while a challenge waits for its answer, and fails the request
// with URLError::TimedOut when it runs out. Main thread only.
#include <memory>
#include <optional>

#include "platform/core/DelegateRef.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Value.h"
#include "platform/net/URLAuthenticationChallenge.h"
#include "platform/net/URLRequest.h"
#include "platform/net/URLResponse.h"

typedef struct _SoupMessage SoupMessage;
typedef struct _SoupAuth SoupAuth;
typedef struct _GInputStream GInputStream;
typedef struct _GCancellable GCancellable;
typedef struct _GError GError;

namespace net {

// Error domain and codes of failed requests (the platform's numbering).
namespace URLError {
constexpr const char* Domain = "NSURLErrorDomain";
constexpr int Unknown = -1;
constexpr int Cancelled = -999;
constexpr int BadURL = -1000;
constexpr int TimedOut = -1001;
constexpr int UnsupportedURL = -1002;
constexpr int CannotFindHost = -1003;
constexpr int CannotConnectToHost = -1004;
constexpr int NetworkConnectionLost = -1005;
constexpr int BadServerResponse = -1011;
constexpr int FileDoesNotExist = -1100;
constexpr int UserCancelledAuthentication = -1012;
constexpr int SecureConnectionFailed = -1200;
}  // namespace URLError

class URLConnection;

class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;
    virtual void connectionDidReceiveResponse(URLConnection&, const URLResponse&) {}
    virtual void connectionDidReceiveData(URLConnection&, const core::Data&) {}
    virtual void connectionDidFinishLoading(URLConnection&) {}
    virtual void connectionDidFailWithError(URLConnection&, const core::Error&) {}
    // Answer now or later through the challenge. Without an override the request goes
    // on without a credential and the server's refusal arrives as the response.
    virtual void connectionDidReceiveAuthenticationChallenge(
        URLConnection&, const std::shared_ptr<URLAuthenticationChallenge>& challenge) {
        challenge->continueWithoutCredential();
    }
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    // Starts at once. The delegate is not retained: a raw one cancels or drops the connection
    // before it goes; a weak one that has gone is not called.
    using Delegate = core::DelegateRef<URLConnectionDelegate>;
    static std::shared_ptr<URLConnection> connectionWithRequest(const URLRequest& request, Delegate delegate);
    ~URLConnection();
    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;

    void cancel();
    bool isRunning() const { return !finished_; }
    const URLRequest& originalRequest() const { return request_; }
    void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }

    // The libsoup message a request becomes (new reference), or null when libsoup
    // cannot send that URL. Each header goes out as one line.
    static SoupMessage* makeMessage(const URLRequest& request);
    // Sends the request and waits for the whole reply on a session of its own, blocking the
    // caller (its loop runs nothing meanwhile). The body, with the response; or nullopt and
    // the error. Any thread.
    static std::optional<core::Data> sendSynchronousRequest(const URLRequest& request,
                                                            std::optional<URLResponse>& response, core::Error& error);
    // A libsoup or GIO failure in the platform's codes.
    static core::Error errorFromGError(const GError* error);

private:
    struct Pending;
    URLConnection(const URLRequest& request, Delegate delegate);
    void start();
    void touch();
    void pauseTimer();
    void fail(const core::Error& error);
    void failWithGError(const GError* error);
    void readNext();
    void finishLoading();
    void releaseSoup();
    std::shared_ptr<URLAuthenticationChallenge> makeChallenge(SoupAuth* auth, bool retrying);
    void answerChallenge(SoupAuth* auth, URLAuthenticationChallenge::Answer answer, const URLCredential* credential);

    static void onSent(void* source, void* result, void* data);
    static void onRead(void* source, void* result, void* data);
    static int onAuthenticate(SoupMessage* msg, SoupAuth* auth, int retrying, void* data);
    static void onProgress(SoupMessage* msg, void* data);
    static void onNetworkEvent(SoupMessage* msg, int event, void* connection, void* data);

    URLRequest request_;
    Delegate delegate_;
    SoupMessage* message_ = nullptr;
    GInputStream* stream_ = nullptr;
    GCancellable* cancellable_ = nullptr;
    std::shared_ptr<core::Timer> timer_;
    int waitingChallenges_ = 0;
    int failureCount_ = 0;
    bool finished_ = false;
    std::shared_ptr<bool> alive_;  // shared with the libsoup signal handlers
};

}  // namespace net
