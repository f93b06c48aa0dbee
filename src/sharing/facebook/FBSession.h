#pragma once
// The Facebook session: the application's key and secret, the signed-in user's session (kept
// across runs: the user id and expiry in the settings, the session key and secret in the
// keyring), the listeners told of login and logout, and the throttle that lets three requests
// go per burst of two seconds and queues the rest. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FBSessionDelegate.h"
#include "platform/core/MainLoop.h"

class FBRequest;

class FBSession {
public:
    static constexpr const char* UserIdKey = "FBUserId";
    static constexpr const char* SessionKeyKey = "FBSessionKey";
    static constexpr const char* SessionSecretKey = "FBSessionSecret";
    static constexpr const char* SessionExpiresKey = "FBSessionExpires";
    // A burst lets this many requests go at once...
    static constexpr int kMaxBurstRequests = 3;
    // ...and lasts this long.
    static constexpr double kBurstDuration = 2.0;

    // The first session made becomes the shared one.
    FBSession(std::string key, std::optional<std::string> secret, std::optional<std::string> getSessionProxy);
    ~FBSession();
    FBSession(const FBSession&) = delete;
    FBSession& operator=(const FBSession&) = delete;

    static std::unique_ptr<FBSession> sessionForApplication(const std::string& key, const std::string& secret,
                                                           FBSessionDelegate* delegate);
    static std::unique_ptr<FBSession> sessionForApplicationWithProxy(const std::string& key,
                                                                    const std::string& getSessionProxy,
                                                                    FBSessionDelegate* delegate);
    // The shared session (not owned), or null.
    static FBSession* session();
    static void setSession(FBSession* session);

    // The listeners are not owned: each removes itself before it goes. Removing one while
    // the session is telling them is safe: it hears nothing more.
    void addDelegate(FBSessionDelegate* delegate);
    void removeDelegate(FBSessionDelegate* delegate);
    std::vector<FBSessionDelegate*> delegates() const { return delegates_; }

    const std::string& apiKey() const { return apiKey_; }
    const std::optional<std::string>& apiSecret() const { return apiSecret_; }
    const std::optional<std::string>& getSessionProxy() const { return getSessionProxy_; }
    std::uint64_t uid() const { return uid_; }
    const std::optional<std::string>& sessionKey() const { return sessionKey_; }
    const std::optional<std::string>& sessionSecret() const { return sessionSecret_; }
    // Seconds since 1970; none: the session does not expire.
    const std::optional<double>& expirationDate() const { return expirationDate_; }
    bool isConnected() const { return sessionKey_.has_value(); }

    // The REST endpoint ("facebookRESTAddress" + "/restserver.php") and its host, which names
    // the service's errors.
    static std::string apiURL();
    static std::string apiHost();
    // The video upload endpoint ("facebookVideoAddress" + "/restserver.php").
    static std::string videoURL();
    // The sign-in pages' base address ("facebookWebAddress") and host.
    static std::string webAddress();
    static std::string webHost();

    // Signs the user in and saves the session.
    void begin(std::uint64_t uid, const std::string& sessionKey, const std::optional<std::string>& sessionSecret,
               const std::optional<double>& expires);
    // Takes up the saved session and tells the listeners, or answers false (nothing saved,
    // or it has expired).
    bool resume();
    // Forgets the session, the saved one and the sign-in pages' cookies.
    void logout();
    // Tells the listeners that the sign-in did not happen (nothing when signed in).
    void cancelLogin();
    void save();
    void unsave();

    // Connects the request now, or queues it until the throttle lets it go.
    void send(const std::shared_ptr<FBRequest>& request);
    std::size_t queuedRequestCount() const { return queue_.size(); }

    // The monotonic clock of the throttle, in seconds (tests set their own).
    void setClockForTesting(std::function<double()> clock) { clock_ = std::move(clock); }
    // Where the cookies of the sign-in host are deleted (the shared web cookie store; tests
    // see the call).
    using CookieDeleter = std::function<void(const std::string& host)>;
    static void setCookieDeleterForTesting(CookieDeleter deleter);

private:
    bool performRequest(const std::shared_ptr<FBRequest>& request, bool enqueue);
    void startFlushTimer();
    void flushRequestQueue();
    void deleteLoginCookies();
    template <typename Call>
    void tellDelegates(Call call);

    std::vector<FBSessionDelegate*> delegates_;
    std::string apiKey_;
    std::optional<std::string> apiSecret_;
    std::optional<std::string> getSessionProxy_;
    std::uint64_t uid_ = 0;
    std::optional<std::string> sessionKey_;
    std::optional<std::string> sessionSecret_;
    std::optional<double> expirationDate_;

    std::deque<std::shared_ptr<FBRequest>> queue_;
    std::optional<double> burstStart_;
    int burstCount_ = 0;
    std::shared_ptr<core::Timer> flushTimer_;
    std::function<double()> clock_;
    std::shared_ptr<FBSession*> alive_;
};
