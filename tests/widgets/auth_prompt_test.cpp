// The credential prompt against a Basic-login server on 127.0.0.1: pre-filled from the
// keychain or the last answer, asked again after a refusal, cancelled cleanly, one
// challenge at a time, and shaped by the server's hints.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>

#include <map>

#include "FVAuthenticationManager.h"
#include "FVDataAdditions.h"
#include "FVKeychainAccount.h"
#include "FVModalAuthenticationCredentialSource.h"
#include "FVModalAuthenticationCredentialSourceBasicController.h"
#include "FVStringAdditions.h"
#include "FVURLAuthenticationChallenge.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/net/URLConnection.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/Window.h"

namespace {

// Checks Basic logins itself so that its refusals can carry the hint headers.
class LoginServer {
public:
    // An empty `{}` stands for a path in realm "Shelf" that accepts "pw" and sends no hints, so a
    // test spells out only what differs.
    struct Path {
        std::string realm = "Shelf";
        std::string password = "pw";
        std::vector<std::pair<std::string, std::string>> hints;
    };
    std::map<std::string, Path> paths;
    std::vector<std::pair<std::string, std::string>> logins;  // every user and password received

    // Port 0 lets the system pick a free port, which is then read back from the server's own
    // address list for `url()` and the protection space. The handler has no path, so it takes
    // requests for all of them. It holds a raw `this`, so the object must stay where it was built.
    LoginServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(
            server_, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
                static_cast<LoginServer*>(self)->handle(msg, path);
            },
            this, nullptr);
        EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr));
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    // Disconnecting first stops requests from coming in before the last reference held here is
    // dropped, since the handler points back into this object.
    ~LoginServer() {
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    int port() const { return port_; }
    net::URL url(const std::string& path) const {
        return *net::URL::withString("http://127.0.0.1:" + std::to_string(port_) + path);
    }

private:
    // Answers 200 when the Basic login carries the path's password. A missing, undecodable or
    // wrong login falls through to the 401 at the end, so the first request and a refused retry
    // get the same challenge and the same hints.
    void handle(SoupServerMessage* msg, const char* path) {
        // A path no test has set up gets a default entry here instead of an error.
        const Path& p = paths[path];
        const char* auth = soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Authorization");
        if (auth && g_str_has_prefix(auth, "Basic ")) {
            // Six characters are skipped, the length of "Basic ", leaving the base64 text.
            auto decoded = FVDataAdditions::dataWithBase64EncodedString(auth + 6);
            std::string pair = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
            const auto colon = pair.find(':');
            // Splits at the first colon, so a password may itself hold colons: "ann:p:w" gives
            // "ann" and "p:w". Without a colon the whole text becomes the user and the password is
            // empty.
            logins.emplace_back(pair.substr(0, colon), colon == std::string::npos ? "" : pair.substr(colon + 1));
            // The user name is recorded but not compared, so a test that cares about it must look
            // in `logins`.
            if (logins.back().second == p.password) {
                soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "welcome", 7);
                soup_server_message_set_status(msg, 200, nullptr);
                return;
            }
        }
        SoupMessageHeaders* h = soup_server_message_get_response_headers(msg);
        soup_message_headers_append(h, "WWW-Authenticate", ("Basic realm=\"" + p.realm + "\"").c_str());
        // Hints go out only with a refusal, next to the realm, because the prompt is shaped by the
        // challenge response.
        for (const auto& [name, value] : p.hints) soup_message_headers_append(h, name.c_str(), value.c_str());
        soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_COPY, "refused", 7);
        soup_server_message_set_status(msg, 401, nullptr);
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
};

// A download's part: wraps each challenge of its connection and queues it.
struct Owner : net::URLConnectionDelegate {
    // Not owned; `start()` fills it in, and the manager has to outlive the connection's callbacks.
    FVAuthenticationManager* manager = nullptr;
    std::shared_ptr<net::URLConnection> connection;
    // The latest challenge; a refusal replaces it with a new object, which is how a test can tell
    // a second prompt from the first.
    std::shared_ptr<FVURLAuthenticationChallenge> challenge;
    int status = 0;
    bool finished = false;
    int cancels = 0;

    // The manager is stored before the connection is made, because the challenge callback
    // dereferences it.
    void start(FVAuthenticationManager& m, const net::URL& url) {
        manager = &m;
        connection = net::URLConnection::connectionWithRequest(net::URLRequest(url), this);
    }
    // The title and cancel action are set before the challenge is handed over, so they are in
    // place whenever the manager decides to ask. The action captures `this`, so the Owner must
    // stay alive and unmoved while its challenge can still be cancelled.
    void connectionDidReceiveAuthenticationChallenge(net::URLConnection&,
                                                     const std::shared_ptr<net::URLAuthenticationChallenge>& c) override {
        challenge = std::make_shared<FVURLAuthenticationChallenge>(c);
        challenge->setTitle("Secure Download");
        challenge->setCancelAction([this](FVAuthenticationChallenge&) { ++cancels; });
        manager->authenticateChallenge(challenge);
    }
    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
        status = r.statusCode();
        // The manager is told of success only when a challenge came first and the status is below
        // 400. A 401 response leaves the challenge unconfirmed.
        if (status < 400 && challenge) manager->challengeAuthenticated(challenge);
    }
    // Set on failure as well as on success, so tests wait for `finished` and then read `status` to
    // tell the two apart.
    void connectionDidFinishLoading(net::URLConnection&) override { finished = true; }
    void connectionDidFailWithError(net::URLConnection&, const core::Error&) override { finished = true; }
};

// Emits the signal a real click would, so the item's own handler runs. A failed assertion returns
// from this helper only; the calling test goes on with the failure recorded.
void press(const std::shared_ptr<ui::BarButtonItem>& item) {
    ASSERT_NE(item->widget(), nullptr);
    g_signal_emit_by_name(item->widget(), "clicked");
}

// Each test gets a fresh manager, credential source, server and temporary directory, so no answer
// or stored password carries over from another test.
struct AuthPrompt : ::testing::Test {
    testsupport::TempDir dir;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVAuthenticationManager> manager = std::make_shared<FVAuthenticationManager>();
    std::shared_ptr<FVModalAuthenticationCredentialSource> source;
    LoginServer server;

    void SetUp() override {
        FOLIVO_REQUIRE_DISPLAY();
        // Swapped in before the credential source exists, so that passwords are looked up and
        // stored in a file under `dir` and not in the user's own keychain.
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir.file("kc.plist")));
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        source = std::make_shared<FVModalAuthenticationCredentialSource>();
        manager->setCredentialSource(source);
    }
    // Runs before the fixture's members are destroyed, so the shared keychain is reset while the
    // directory behind it still exists.
    void TearDown() override { sec::Keychain::setSharedForTesting(nullptr); }

    FVModalAuthenticationCredentialSourceBasicController& form() { return source->basicController(); }
    // The prompt is up, in the window, for this challenge.
    bool asking(const std::shared_ptr<FVAuthenticationChallenge>& c) {
        // The null check comes first because an Owner has no challenge until the server has
        // refused its first request. Comparing the challenge matters when two requests compete for
        // the same prompt.
        return c && source->isAsking() && source->challenge() == c && source->window()->superview().get() == window.get();
    }
    // The condition reads `o.challenge` afresh on each pass, since the challenge may arrive, or be
    // replaced, after the wait has begun.
    bool waitAsking(Owner& o) { return core::runMainLoopUntil([&] { return asking(o.challenge); }, 20); }
    void type(const std::string& user, const std::string& password) {
        form().userField()->setText(user);
        form().passField()->setText(password);
    }
    // Has to agree with the server's address, port and realm, because this is the key under which
    // the tests seed the keychain and look up what the prompt stored.
    net::ProtectionSpace space(const std::string& realm = "Shelf") const {
        return {"127.0.0.1", server.port(), "http", realm, "Basic", false};
    }
};

}  // namespace

TEST_F(AuthPrompt, PrefilledFromTheKeychainAndSubmitted) {
    server.paths["/book"] = {};
    // Stored before the request starts, so the account is already there when the prompt fills its
    // fields.
    ASSERT_TRUE(FVKeychainAccount::withProtectionSpace(space()).setUser("ann", "pw"));
    Owner o;
    o.start(*manager, server.url("/book"));
    ASSERT_TRUE(waitAsking(o));
    EXPECT_EQ(form().titleLabel()->text(), "Secure Download");
    EXPECT_EQ(form().userField()->text(), "ann");
    EXPECT_EQ(form().passField()->text(), "pw");
    EXPECT_TRUE(form().rememberControl()->isOn());
    EXPECT_TRUE(form().userField()->isFirstResponder());
    // Both fields were pre-filled, so the submit control is present without any typing.
    ASSERT_EQ(form().toolbar()->items().size(), 3u);
    press(form().submitControl());
    // Waits for the prompt to go as well as for the download to end, since the two need not happen
    // in the same pass of the main loop.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return o.finished && !source->isShown(); }, 20));
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(FVKeychainAccount::withProtectionSpace(space()).password().value_or(""), "pw");
}

TEST_F(AuthPrompt, TwoRequestsAreAskedOneAtATimeWithTheLastAnswer) {
    server.paths["/a"] = {};
    server.paths["/b"] = {};
    Owner a, b;
    a.start(*manager, server.url("/a"));
    b.start(*manager, server.url("/b"));
    // Both challenges must be with the manager before the order is checked; otherwise the second
    // might merely not have arrived yet.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return a.challenge && b.challenge; }, 20));
    // Either request may reach the server first, so the test takes whichever is being asked as
    // `first` and works through references from there.
    auto& first = source->challenge() == a.challenge ? a : b;
    auto& second = &first == &a ? b : a;
    EXPECT_FALSE(asking(second.challenge));
    // Nothing is in the keychain and nothing has been answered yet, so the first prompt starts
    // empty.
    EXPECT_EQ(form().userField()->text(), "");
    // Submit comes only with both fields filled.
    form().userField()->setText("ann");
    EXPECT_EQ(form().toolbar()->items().size(), 1u);
    form().passField()->setText("pw");
    EXPECT_EQ(form().toolbar()->items().size(), 3u);
    // Switching this off has two effects checked below: the next prompt opens with it off, and the
    // keychain stays without an account.
    form().rememberControl()->setOn(false);
    press(form().submitControl());
    ASSERT_TRUE(waitAsking(second));
    // The answer comes from memory of the last prompt, as it was not to be remembered in the
    // keychain.
    EXPECT_EQ(form().userField()->text(), "ann");
    EXPECT_EQ(form().passField()->text(), "pw");
    EXPECT_FALSE(form().rememberControl()->isOn());
    press(form().submitControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return a.finished && b.finished && !source->isShown(); }, 20));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    EXPECT_FALSE(FVKeychainAccount::withProtectionSpace(space()).user());
}

TEST_F(AuthPrompt, WrongPasswordIsAskedAgainWithTheFailedPrompt) {
    // The fields are realm, password and hints, in that order.
    server.paths["/card"] = {"Shelf", "pw", {{"Folivo-Authentication-Prompt", "Your library card"},
                                             {"Folivo-Authentication-Reason", "The number is on the back"}}};
    Owner o;
    o.start(*manager, server.url("/card"));
    ASSERT_TRUE(waitAsking(o));
    EXPECT_EQ(form().promptLabel()->text(), "Your library card");
    // Keeping a reference holds the old challenge alive, so its address cannot be reused and the
    // pointer comparison below really means a new challenge.
    auto first = o.challenge;
    type("ann", "wrong");
    press(form().submitControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return o.challenge != first && asking(o.challenge); }, 20));
    EXPECT_TRUE(o.challenge->hasFailed());
    // The failure text takes the place of the server's prompt hint, while the reason hint is still
    // offered.
    EXPECT_EQ(form().promptLabel()->text(), "Authentication failed.  Please try again:");
    EXPECT_GT(form().promptLabel()->textColor().red, 0.5);
    EXPECT_EQ(form().promptLabel()->textColor().green, 0.0);
    EXPECT_FALSE(form().reasonControl()->isHidden());
    EXPECT_EQ(form().reason(), "The number is on the back");
    // Pre-filled with the refused answer: only the password needs retyping.
    EXPECT_EQ(form().userField()->text(), "ann");
    form().passField()->setText("pw");
    press(form().submitControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return o.finished; }, 20));
    EXPECT_EQ(o.status, 200);
}

TEST_F(AuthPrompt, CancelledPromptFailsTheRequestCleanly) {
    server.paths["/book"] = {};
    Owner o;
    o.start(*manager, server.url("/book"));
    ASSERT_TRUE(waitAsking(o));
    press(form().cancelControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return o.finished && !source->isShown(); }, 20));
    // Cancelling lets the server's refusal through as the response, so the request ends with its
    // 401 instead of hanging.
    EXPECT_EQ(o.status, 401);
    // Exactly one call: the cancel action must not run again while the request winds down.
    EXPECT_EQ(o.cancels, 1);
    // The manager must have let go of the cancelled challenge, or later ones would wait behind it.
    EXPECT_FALSE(manager->currentChallenge());
}

TEST_F(AuthPrompt, SuppressedDialogSendsThePlaceholderWithoutAPrompt) {
    const std::string placeholderUser = FVModalAuthenticationCredentialSource::PlaceholderUser;
    const std::string placeholderPassword = FVModalAuthenticationCredentialSource::PlaceholderPassword;
    // The two paths use different realms, so the accepted answer for one is not an answer for the
    // other.
    server.paths["/quiet"] = {"Shelf", placeholderPassword, {{"Folivo-Authentication-Dialog", "suppress"}}};
    server.paths["/refuses"] = {"Vault", "other", {{"Folivo-Authentication-Dialog", "suppress"}}};
    Owner quiet, refuses;
    quiet.start(*manager, server.url("/quiet"));
    refuses.start(*manager, server.url("/refuses"));
    bool everShown = false;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // Sampled on each pass of the loop, because a prompt that opened and closed again
            // would go unnoticed by a check at the end.
            everShown = everShown || source->isShown();
            return quiet.finished && refuses.finished;
        },
        20));
    EXPECT_FALSE(everShown);
    EXPECT_EQ(quiet.status, 200);
    // A server that refuses the placeholder is not sent it again and again: its request ends.
    EXPECT_EQ(refuses.status, 401);
    // Covers both paths, as the server keeps one list of logins for all of them.
    for (const auto& [user, password] : server.logins) {
        EXPECT_EQ(user, placeholderUser);
        EXPECT_EQ(password, placeholderPassword);
    }
}

TEST_F(AuthPrompt, ForcedDialogGoesOverTheCurrentOneWhichIsAnsweredLater) {
    server.paths["/plain"] = {};
    server.paths["/forced"] = {"Vault", "pw", {{"Folivo-Authentication-Dialog", "force"}}};
    Owner plain, forced;
    plain.start(*manager, server.url("/plain"));
    // The plain prompt has to be up before the forced request starts, or there would be nothing
    // for it to go over.
    ASSERT_TRUE(waitAsking(plain));
    forced.start(*manager, server.url("/forced"));
    ASSERT_TRUE(waitAsking(forced));
    type("ann", "pw");
    press(form().submitControl());
    // The forced request ends first, and then the same plain challenge is asked again without a
    // new request from the test.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return forced.finished && asking(plain.challenge); }, 20));
    EXPECT_EQ(forced.status, 200);
    // Filled in again for the plain challenge, which has had no answer so far.
    type("ann", "pw");
    press(form().submitControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return plain.finished; }, 20));
    EXPECT_EQ(plain.status, 200);
}

TEST_F(AuthPrompt, HashedSecretTravelsAsUpperCaseMD5) {
    const std::string digest = FVStringAdditions::md5("abc");
    ASSERT_EQ(digest, "900150983CD24FB0D6963F7D28E17F72");
    // The server compares the received text with the digest and does no hashing itself, so a 200
    // proves that the client sent the hash.
    server.paths["/hashed"] = {"Shelf", digest, {{"Folivo-Authentication-Secrethash", "md5"}}};
    Owner o;
    o.start(*manager, server.url("/hashed"));
    ASSERT_TRUE(waitAsking(o));
    type("ann", "abc");
    press(form().submitControl());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return o.finished; }, 20));
    EXPECT_EQ(o.status, 200);
    // Guards `back()`, which must not be called on an empty vector.
    ASSERT_FALSE(server.logins.empty());
    EXPECT_EQ(server.logins.back().second, digest);
    // Remembering stores the digest, never what was typed.
    EXPECT_EQ(FVKeychainAccount::withProtectionSpace(space()).password().value_or(""), digest);
}
