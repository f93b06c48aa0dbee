/*
 * Holds the signed-in user's session, stores it between runs and limits how fast requests go out.
 * begin() fills the fields and saves them, resume() reads them back and tells the listeners, and
 * logout() clears both the memory and the stored copy. Requests take a separate path: send() goes
 * to performRequest(), which connects or queues them, and a timer runs flushRequestQueue() when
 * the burst is over. Listeners and request delegates may destroy the session while being called,
 * so alive_ holds a pointer that the destructor nulls, for code to check before going on.
 */
#include "FBSession.h"

#include <glib.h>

#include <algorithm>

#include "FBRequest.h"
#include "FVShareSettings.h"
#include "FolivoDefaults.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"
#include "platform/net/URL.h"
#include "platform/sec/Keychain.h"
#include "platform/ui/WebView.h"

namespace {

// Seconds between the settings' reference date (2001) and 1970.
constexpr double kReferenceDateOffset = 978307200.0;
// The keyring item's account, beside the session key and secret it keeps.
constexpr const char* kKeychainAccount = "FBSession";

// Answers a reference, so the same function serves to read and to set the pointer. The session is
// not owned here.
FBSession*& sharedSession() {
    static FBSession* session = nullptr;
    return session;
}

// Empty until a test sets it; deleteLoginCookies() then uses the web view's cookie store.
FBSession::CookieDeleter& cookieDeleter() {
    static FBSession::CookieDeleter deleter;
    return deleter;
}

// For the throttle: this clock does not jump when the system time is changed. Expiry dates need
// now1970() instead, since they must hold across runs.
double monotonicSeconds() { return static_cast<double>(g_get_monotonic_time()) / 1e6; }

double now1970() { return static_cast<double>(g_get_real_time()) / 1e6; }

// The keyring item of the session: one internet item for the sign-in host.
sec::KeychainQuery keychainQuery() {
    // Save, resume and unsave all look the item up through this query, so they must agree on it.
    // It follows the configured web address: another scheme, host or port means another item.
    sec::KeychainQuery query;
    query.itemClass = sec::ItemClass::InternetPassword;
    if (auto url = net::URL::withString(FBSession::webAddress())) {
        query.protocol = url->scheme() == "https" ? sec::ProtocolHTTPS : sec::ProtocolHTTP;
        query.server = url->host();
        // A negative port means the address names none, and is kept as 0.
        query.port = url->port() < 0 ? 0 : url->port();
    }
    query.securityDomain = "FBSession";
    return query;
}

// The key and the secret in one secret: the key, a NUL, then the secret when there is one.
core::Data packSecrets(const std::string& key, const std::optional<std::string>& secret) {
    // The key "k" and the secret "s" become three bytes: k, NUL, s. An empty secret still adds the
    // NUL and so differs from no secret. The key itself must hold no NUL, since resume() splits at
    // the first one.
    std::string packed = key;
    if (secret) packed += std::string(1, '\0') + *secret;
    return core::Data(packed.begin(), packed.end());
}

}  // namespace

FBSession::FBSession(std::string key, std::optional<std::string> secret, std::optional<std::string> getSessionProxy)
    : apiKey_(std::move(key)),
      apiSecret_(std::move(secret)),
      getSessionProxy_(std::move(getSessionProxy)),
      clock_(monotonicSeconds),
      alive_(std::make_shared<FBSession*>(this)) {
    // Later sessions leave the shared one alone; setSession() is needed to change it.
    if (!sharedSession()) sharedSession() = this;
}

FBSession::~FBSession() {
    *alive_ = nullptr;
    // A timer left running would fire for a queue that is gone with the session.
    if (flushTimer_) flushTimer_->invalidate();
    // The shared pointer becomes null; no other living session takes its place.
    if (sharedSession() == this) sharedSession() = nullptr;
}

std::unique_ptr<FBSession> FBSession::sessionForApplication(const std::string& key, const std::string& secret,
                                                           FBSessionDelegate* delegate) {
    auto session = std::make_unique<FBSession>(key, secret, std::nullopt);
    session->addDelegate(delegate);
    return session;
}

std::unique_ptr<FBSession> FBSession::sessionForApplicationWithProxy(const std::string& key,
                                                                    const std::string& getSessionProxy,
                                                                    FBSessionDelegate* delegate) {
    // This form has a proxy and no application secret, while sessionForApplication() has the
    // secret and no proxy.
    auto session = std::make_unique<FBSession>(key, std::nullopt, getSessionProxy);
    session->addDelegate(delegate);
    return session;
}

FBSession* FBSession::session() { return sharedSession(); }

void FBSession::setSession(FBSession* session) { sharedSession() = session; }

void FBSession::setCookieDeleterForTesting(CookieDeleter deleter) { cookieDeleter() = std::move(deleter); }

// --- listeners --------------------------------------------------------------------------------

void FBSession::addDelegate(FBSessionDelegate* delegate) {
    // Null and repeated listeners are ignored, so a listener added twice is told once and one
    // removal is enough.
    if (delegate && std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end())
        delegates_.push_back(delegate);
}

void FBSession::removeDelegate(FBSessionDelegate* delegate) { std::erase(delegates_, delegate); }

template <typename Call>
void FBSession::tellDelegates(Call call) {
    // A listener may leave (or the session go) while it is told: the others are looked up
    // again before each call.
    std::weak_ptr<FBSession*> alive = alive_;
    // The loop runs over a copy, because a listener may change delegates_ while it is told. With
    // A, B and C listening, if A removes B, then C is told next and B is not; one added meanwhile
    // waits for the next event.
    const auto listeners = delegates_;
    for (FBSessionDelegate* delegate : listeners) {
        auto self = alive.lock();
        // Checked before delegates_ is touched: the lock fails when the session is gone, and the
        // inner pointer is null once its destructor has begun.
        if (!self || !*self) return;
        if (std::find(delegates_.begin(), delegates_.end(), delegate) == delegates_.end()) continue;
        call(*delegate);
    }
}

// --- addresses --------------------------------------------------------------------------------

std::string FBSession::apiURL() { return FVShareSettings::baseAddress("facebookRESTAddress") + "/restserver.php"; }

std::string FBSession::apiHost() {
    auto url = net::URL::withString(apiURL());
    return url ? url->host() : std::string();
}

std::string FBSession::videoURL() { return FVShareSettings::baseAddress("facebookVideoAddress") + "/restserver.php"; }

std::string FBSession::webAddress() { return FVShareSettings::baseAddress("facebookWebAddress"); }

std::string FBSession::webHost() {
    auto url = net::URL::withString(webAddress());
    return url ? url->host() : std::string();
}

// --- the session ------------------------------------------------------------------------------

void FBSession::begin(std::uint64_t uid, const std::string& sessionKey, const std::optional<std::string>& sessionSecret,
                      const std::optional<double>& expires) {
    // Replaces whatever session was held before. No listener is told from here.
    uid_ = uid;
    sessionKey_ = sessionKey;
    sessionSecret_ = sessionSecret;
    expirationDate_ = expires;
    save();
}

void FBSession::save() {
    // Writes the fields as they stand, and removes the entry of an empty one, so nothing of an
    // earlier session is left beside the new one. An expiry of 978307260 seconds since 1970 is
    // stored as the date 60 seconds after the reference date.
    auto& defaults = core::UserDefaults::standard();
    if (uid_)
        defaults.setObject(core::Value(static_cast<std::int64_t>(uid_)), UserIdKey);
    else
        defaults.removeObject(UserIdKey);
    if (expirationDate_)
        defaults.setObject(core::Value(core::Date{*expirationDate_ - kReferenceDateOffset}), SessionExpiresKey);
    else
        defaults.removeObject(SessionExpiresKey);
    // The key and the secret are secrets: the keyring keeps them, never the settings file.
    defaults.removeObject(SessionKeyKey);
    defaults.removeObject(SessionSecretKey);
    defaults.synchronize();
    auto& keychain = sec::Keychain::shared();
    const auto query = keychainQuery();
    // Without a session key there is nothing to keep secret, so an item left from before is
    // removed.
    if (!sessionKey_) {
        keychain.remove(query);
        return;
    }
    const core::Data secrets = packSecrets(*sessionKey_, sessionSecret_);
    // Updating comes first so that an existing item is replaced; one is added only when the
    // keyring reports that there is none.
    if (keychain.update(query, std::string(kKeychainAccount), secrets) == sec::ItemNotFound)
        keychain.add(sec::KeychainItem{query, std::string(kKeychainAccount), secrets});
}

// Removes only the stored copy. The fields in memory stay, so a connected session remains
// connected until logout() clears them.
void FBSession::unsave() {
    auto& defaults = core::UserDefaults::standard();
    for (const char* key : {UserIdKey, SessionKeyKey, SessionSecretKey, SessionExpiresKey}) defaults.removeObject(key);
    defaults.synchronize();
    sec::Keychain::shared().remove(keychainQuery());
}

bool FBSession::resume() {
    auto& defaults = core::UserDefaults::standard();
    const core::Value storedUid = defaults.objectForKey(UserIdKey);
    // Read as the 64-bit integer it was written as, never through a double.
    const std::uint64_t uid = storedUid.isInteger() ? static_cast<std::uint64_t>(storedUid.integer()) : 0;
    // An id of 0 means nobody is stored. No field is assigned until this and the expiry check have
    // passed, so a false answer leaves the current session as it was.
    if (!uid) return false;
    std::optional<double> expires;
    const core::Value storedExpires = defaults.objectForKey(SessionExpiresKey);
    if (storedExpires.isDate()) {
        expires = storedExpires.date().seconds + kReferenceDateOffset;
        // Written as a negation so that an expiry that is not a number is refused as well; one
        // equal to the present moment counts as expired. Without a stored date the session has no
        // expiry.
        if (!(*expires > now1970())) return false;
    }
    sec::KeychainItem item;
    std::optional<std::string> key, secret;
    if (sec::Keychain::shared().copyMatching(keychainQuery(), true, item) == sec::Success && item.data) {
        const std::string packed(item.data->begin(), item.data->end());
        const auto nul = packed.find('\0');
        // When there is no NUL, find() answers npos and the whole text is the key, with no secret.
        key = packed.substr(0, nul);
        if (nul != std::string::npos) secret = packed.substr(nul + 1);
    }
    uid_ = uid;
    sessionKey_ = key;
    sessionSecret_ = secret;
    expirationDate_ = expires;
    // Comes after the fields are set, so listeners can already read the resumed session.
    tellDelegates([&](FBSessionDelegate& d) { d.sessionDidLogin(*this, uid); });
    return true;
}

void FBSession::deleteLoginCookies() {
    // A deleter that was set takes over completely, and gets the host even when it is empty.
    if (cookieDeleter()) {
        cookieDeleter()(webHost());
        return;
    }
    const std::string host = webHost();
    if (host.empty()) return;
    ui::WebView::deleteCookiesForURL("http://" + host + "/", nullptr);
}

void FBSession::logout() {
    if (sessionKey_) {
        // Copied because uid_ is cleared below, while the listeners are still to be told whose
        // session ends.
        const std::uint64_t uid = uid_;
        // Told while the key and secret are still there, so a listener can use them one last time.
        // sessionDidLogout follows only when the fields and the stored copy are gone.
        tellDelegates([&](FBSessionDelegate& d) { d.sessionWillLogout(*this, uid); });
        deleteLoginCookies();
        uid_ = 0;
        sessionKey_.reset();
        sessionSecret_.reset();
        expirationDate_.reset();
        unsave();
        tellDelegates([&](FBSessionDelegate& d) { d.sessionDidLogout(*this); });
    } else {
        // Nobody is signed in, so no listener is told, but cookies and stored values left from
        // before are still removed.
        deleteLoginCookies();
        unsave();
    }
}

void FBSession::cancelLogin() {
    if (!isConnected()) tellDelegates([&](FBSessionDelegate& d) { d.sessionDidNotLogin(*this); });
}

// --- the throttle -----------------------------------------------------------------------------

void FBSession::send(const std::shared_ptr<FBRequest>& request) {
    if (request) performRequest(request, true);
}

// Answers whether the request was connected. The flush passes false for enqueue, because its
// request is already in the queue and would otherwise be added twice.
bool FBSession::performRequest(const std::shared_ptr<FBRequest>& request, bool enqueue) {
    const double t = clock_();
    // The first request, or one at least two seconds after the burst began, opens a new burst and
    // counts as its first. Requests at 10.0, 10.1 and 10.5 connect, one at 11.0 waits, and from
    // 12.0 on a new burst may begin.
    if (!burstStart_ || t - *burstStart_ >= kBurstDuration) {
        burstStart_ = t;
        burstCount_ = 1;
        request->connect();
        return true;
    }
    if (burstCount_ < kMaxBurstRequests) {
        // Counted before connecting, because connect() calls the delegate, which may send another
        // request at once; that one must see the new count.
        ++burstCount_;
        request->connect();
        return true;
    }
    if (enqueue) {
        queue_.push_back(request);
        // One timer serves the whole queue, so a request joining later does not start another.
        if (!flushTimer_) startFlushTimer();
    }
    return false;
}

void FBSession::startFlushTimer() {
    // The burst start and the timer share one monotonic clock, so the flush at the end of the
    // burst always finds a new burst; the small floor only keeps a timer from firing at once.
    const double delay = std::max(*burstStart_ + kBurstDuration - clock_(), 0.001);
    // The timer holds the weak token and not the session, so a firing after the session has gone
    // does nothing.
    std::weak_ptr<FBSession*> alive = alive_;
    flushTimer_ = core::Timer::scheduled(delay, false, [alive](core::Timer&) {
        if (auto self = alive.lock(); self && *self) (*self)->flushRequestQueue();
    });
}

void FBSession::flushRequestQueue() {
    // Cleared first, so that a request queued from now on can start a timer again.
    flushTimer_.reset();
    std::weak_ptr<FBSession*> alive = alive_;
    while (!queue_.empty()) {
        // The request is held here and stays at the front while it is tried, since a refused one
        // must keep its place. With five waiting at the start of a new burst, three connect, the
        // fourth is refused, and a timer is set for the last two.
        auto request = queue_.front();
        if (!performRequest(request, false)) {
            startFlushTimer();
            return;
        }
        // A delegate told of the connect may have ended the session.
        if (auto self = alive.lock(); !self || !*self) return;
        // The front is compared again because the delegate called during connect() may have
        // changed the queue; only the request just connected is taken off.
        if (!queue_.empty() && queue_.front() == request) queue_.pop_front();
    }
}
