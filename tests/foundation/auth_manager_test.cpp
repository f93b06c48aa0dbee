// The challenge queue, credentials, server hints and keychain items, without a screen.
#include <gtest/gtest.h>

#include "FVAuthenticationManager.h"
#include "FVBasicAuthenticationChallenge.h"
#include "FVBasicAuthenticationCredential.h"
#include "FVKeychainAccount.h"
#include "FVURLAuthenticationChallenge.h"
#include "TestSupport.h"
#include "platform/core/Errors.h"
#include "platform/core/MainLoop.h"
#include "platform/sec/FileKeychain.h"

namespace {

// Records what the manager does to it. Every answer lands in answers, where a null credential
// stands for a cancellation, and cancels is raised by the action that AuthQueue::make installs.
struct FakeChallenge : FVBasicAuthenticationChallenge {
    explicit FakeChallenge(std::string r) : resource(std::move(r)) {}
    std::string resource;
    std::vector<std::pair<std::shared_ptr<FVAuthenticationCredential>, bool>> answers;
    int cancels = 0;
    // The manager uses this to group challenges: it decides which earlier answer is proposed again
    // and which waiting challenges fall together. A challenge of another type makes the cast null
    // and so counts as different.
    bool isSameResource(const FVAuthenticationChallenge& other) const override {
        auto* f = dynamic_cast<const FakeChallenge*>(&other);
        return f && f->resource == resource;
    }
    void authenticateWithCredential(const std::shared_ptr<FVAuthenticationCredential>& c, bool remember) override {
        answers.emplace_back(c, remember);
    }
};

// Notes each request and never answers by itself, so a challenge stays current until the test
// calls setCredential or cancelChallenge. The vectors asked, proposals and remembers grow
// together: the same index in all three describes one request.
struct FakeSource : FVAuthenticationCredentialSource {
    std::vector<std::shared_ptr<FVAuthenticationChallenge>> asked;
    std::vector<std::shared_ptr<FVAuthenticationCredential>> proposals;
    std::vector<bool> remembers;
    std::vector<std::shared_ptr<FVAuthenticationChallenge>> cancelled;
    void authenticationManagerRequestsCredentialForChallenge(FVAuthenticationManager&,
                                                             const std::shared_ptr<FVAuthenticationChallenge>& c,
                                                             const std::shared_ptr<FVAuthenticationCredential>& p,
                                                             bool remember) override {
        asked.push_back(c);
        proposals.push_back(p);
        remembers.push_back(remember);
    }
    void authenticationManagerCancelsChallenge(FVAuthenticationManager&,
                                               const std::shared_ptr<FVAuthenticationChallenge>& c) override {
        cancelled.push_back(c);
    }
};

struct AuthQueue : ::testing::Test {
    std::shared_ptr<FVAuthenticationManager> manager = std::make_shared<FVAuthenticationManager>();
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    // Needed before any challenge is handed in, because a manager without a source answers at once
    // with a null credential.
    void SetUp() override { manager->setCredentialSource(source); }
    std::shared_ptr<FakeChallenge> make(const std::string& resource) {
        auto c = std::make_shared<FakeChallenge>(resource);
        // The cast to FakeChallenge holds because the action is set only on the object created
        // just above.
        c->setCancelAction([](FVAuthenticationChallenge& ch) { ++static_cast<FakeChallenge&>(ch).cancels; });
        return c;
    }
    // Both parts are non-empty on purpose: an incomplete credential would be handled as a
    // cancellation.
    static std::shared_ptr<FVBasicAuthenticationCredential> login() {
        return std::make_shared<FVBasicAuthenticationCredential>(std::string("ann"), std::string("pw"));
    }
};

}  // namespace

TEST_F(AuthQueue, ShowsOneChallengeAtATimeAfterTheLoopTurns) {
    auto a = make("a"), b = make("b");
    manager->authenticateChallenge(a);
    manager->authenticateChallenge(b);
    ASSERT_EQ(source->asked.size(), 1u);
    manager->setCredential(login(), a, false);
    EXPECT_EQ(a->answers.size(), 1u);
    EXPECT_EQ(source->asked.size(), 1u);  // not before the next turn of the loop
    // The next challenge is shown from the main loop, not from within setCredential, so the loop
    // has to run here. The assertion also guards the index 1 used below.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return source->asked.size() == 2; }, 10));
    EXPECT_EQ(source->asked[1], b);
    // b belongs to another resource, so the answer given for a must not be offered for it.
    EXPECT_EQ(source->proposals[1], nullptr);
    EXPECT_FALSE(source->remembers[1]);
}

TEST_F(AuthQueue, SameResourceIsProposedTheLastAnswer) {
    auto first = make("r"), second = make("r");
    manager->authenticateChallenge(first);
    auto answer = login();
    manager->setCredential(answer, first, true);
    // Waits until first has left the current place. Otherwise second would only be queued and the
    // count of 2 below would not be reached without another turn of the loop.
    core::runMainLoopUntil([&] { return !manager->currentChallenge(); }, 10);
    manager->authenticateChallenge(second);
    ASSERT_EQ(source->asked.size(), 2u);
    // Compares pointers: the very credential object given for first comes back as the proposal,
    // along with its remember flag.
    EXPECT_EQ(source->proposals[1], answer);
    EXPECT_TRUE(source->remembers[1]);
    // Success for the resource forgets the answer.
    manager->challengeAuthenticated(second);
    // second is still current after its success and has to go before the third challenge can be
    // shown. Its own proposal was the kept answer, so a null last proposal below can only belong
    // to the third one.
    manager->cancelChallenge(second);
    manager->authenticateChallenge(make("r"));
    EXPECT_EQ(source->proposals.back(), nullptr);
}

TEST_F(AuthQueue, IncompleteAnswerIsACancellation) {
    auto c = make("r");
    manager->authenticateChallenge(c);
    // The empty secret makes the credential incomplete. The challenge then receives null instead
    // of this object, and its cancel action runs once.
    manager->setCredential(std::make_shared<FVBasicAuthenticationCredential>(std::string("ann"), std::string("")), c, true);
    ASSERT_EQ(c->answers.size(), 1u);
    EXPECT_EQ(c->answers[0].first, nullptr);
    EXPECT_EQ(c->cancels, 1);
}

TEST_F(AuthQueue, AnswerForAnotherChallengeIsRefused) {
    auto current = make("a"), other = make("b");
    manager->authenticateChallenge(current);
    try {
        manager->setCredential(login(), other, false);
        FAIL() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.name(), FVAuthenticationManager::InvalidArgumentException);
        // A result of 0 from rfind with start 0 means that the reason begins with this text; what
        // follows it is left open.
        EXPECT_EQ(e.reason().rfind("Expected response to challenge: ", 0), 0u);
    }
    // The refused answer must leave the current challenge in place, still waiting for its own
    // answer.
    EXPECT_EQ(manager->currentChallenge(), current);
}

TEST_F(AuthQueue, CancellingAWaitingChallengeAnswersTheOthersOfItsResource) {
    auto shown = make("x"), a = make("r"), b = make("r"), c = make("s");
    // b's owner withdraws b again from its cancel action: that must do no harm.
    b->setCancelAction([this, &b](FVAuthenticationChallenge&) {
        // Counted here because this action replaces the one from make. The nested cancelChallenge
        // must find b already withdrawn, or the action would run again and the count would pass 1.
        ++b->cancels;
        manager->cancelChallenge(b);
    });
    // The order matters: shown arrives first and becomes current, while a, b and c wait behind it.
    for (auto& ch : {shown, a, b, c}) manager->authenticateChallenge(ch);
    manager->cancelChallenge(a);
    // a was withdrawn by its own caller and gets no answer. b shares its resource "r" and is
    // answered with null, while c, with resource "s", keeps waiting.
    EXPECT_TRUE(a->answers.empty());
    ASSERT_EQ(b->answers.size(), 1u);
    EXPECT_EQ(b->answers[0].first, nullptr);
    EXPECT_EQ(b->cancels, 1);
    EXPECT_TRUE(c->answers.empty());
    EXPECT_EQ(manager->currentChallenge(), shown);
    ASSERT_EQ(manager->challengeQueue().size(), 1u);
    EXPECT_EQ(manager->challengeQueue().front(), c);
    // The source hears of a cancellation only for the challenge it was showing, so a and b go
    // without a call to it.
    EXPECT_TRUE(source->cancelled.empty());

    manager->cancelChallenge(shown);
    ASSERT_EQ(source->cancelled.size(), 1u);
    // After a cancellation the next challenge is current at once, without a turn of the loop,
    // unlike after setCredential.
    EXPECT_EQ(manager->currentChallenge(), c);
}

TEST_F(AuthQueue, ForcedChallengeGoesOverTheCurrentOneWhichComesBack) {
    auto a = make("a"), forced = make("f");
    // Set before the challenge is handed in, as this is what lets it displace the current one
    // instead of waiting.
    forced->setInteractivity(FVAuthenticationChallenge::InteractivityAlways);
    forced->setFailedPrompt("failed");
    EXPECT_EQ(forced->failedPrompt(), "");
    manager->authenticateChallenge(a);
    manager->authenticateChallenge(forced);
    EXPECT_EQ(manager->currentChallenge(), forced);
    // The displaced challenge goes to the head of the queue, so it is the next one to be shown
    // once forced is answered.
    EXPECT_EQ(manager->challengeQueue().front(), a);
    manager->setCredential(login(), forced, false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return manager->currentChallenge() == a; }, 10));
    EXPECT_EQ(source->asked.back(), a);
}

TEST(AuthCredential, CompleteWhenRequiredPartsArePresent) {
    using C = FVBasicAuthenticationCredential;
    // An empty part counts as a missing one. A credential made by withSecret needs no user name,
    // only its secret.
    EXPECT_FALSE(C().complete());
    EXPECT_TRUE(C(std::string("u"), std::string("s")).complete());
    EXPECT_FALSE(C(std::string(""), std::string("s")).complete());
    EXPECT_FALSE(C(std::string("u"), std::string("")).complete());
    EXPECT_TRUE(C::withSecret(std::string("s"))->complete());
    EXPECT_FALSE(C::withSecret(std::nullopt)->complete());
    // With nobody to ask, the challenge must not hang: it is answered with null within the call.
    auto noSource = std::make_shared<FVAuthenticationManager>();
    auto c = std::make_shared<FakeChallenge>("r");
    noSource->authenticateChallenge(c);
    ASSERT_EQ(c->answers.size(), 1u);
    EXPECT_EQ(c->answers[0].first, nullptr);
}

TEST(AuthServerHints, HeadersShapeTheChallenge) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> headers;
        int interactivity, secretHash;
        std::string title, prompt, reason;
    };
    // Header names match in any case, and blanks and quotes around a value are ignored: "
    // 'suppress' " gives 1. An unknown dialog value leaves 0. The reason depends on the prompt:
    // alone it is dropped, so "why" reads as "", and when it is absent the prompt "Card" takes its
    // place.
    const Case cases[] = {
        {{{"folivo-authentication-dialog", "FORCE"}}, 2, 0, "", "", ""},
        {{{"Folivo-Authentication-Dialog", " 'suppress' "}}, 1, 0, "", "", ""},
        {{{"Folivo-Authentication-Dialog", "other"}}, 0, 0, "", "", ""},
        {{{"Folivo-Authentication-Secrethash", "\"md5\""}}, 0, 1, "", "", ""},
        {{{"Folivo-Authentication-Reason", "why"}}, 0, 0, "", "", ""},
        {{{"Folivo-Authentication-Title", "Shelf"}, {"Folivo-Authentication-Prompt", "Card"}}, 0, 0, "Shelf", "Card", "Card"},
        {{{"Folivo-Authentication-Prompt", "Card"}, {"FOLIVO-AUTHENTICATION-REASON", "On the back"}}, 0, 0, "", "Card", "On the back"},
    };
    for (const auto& c : cases) {
        // A new challenge for every row, so that no hint carries over from the row before.
        FVURLAuthenticationChallenge ch(nullptr);
        ch.configureWithHeaders(c.headers);
        EXPECT_EQ(ch.interactivity(), c.interactivity) << c.headers[0].first;
        EXPECT_EQ(ch.secretHash(), c.secretHash) << c.headers[0].first;
        EXPECT_EQ(ch.title(), c.title);
        EXPECT_EQ(ch.prompt(), c.prompt);
        EXPECT_EQ(ch.reason(), c.reason);
    }
}

// Puts a keychain file in the temporary directory in place of the shared keychain, so these tests
// leave the user's items alone. TearDown takes it out again before dir is destroyed.
struct KeychainAccount : ::testing::Test {
    testsupport::TempDir dir;
    void SetUp() override { sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir.file("kc.plist"))); }
    void TearDown() override { sec::Keychain::setSharedForTesting(nullptr); }
};

TEST_F(KeychainAccount, InternetAndGenericItemsRoundTrip) {
    FVKeychainAccount inet("https", std::string("books.example"), 443, std::string("Shelf"));
    FVKeychainAccount generic("pdfdocument:ABC");
    EXPECT_FALSE(inet.user());
    // Clearing an item that does not exist counts as success, so callers need not look first.
    EXPECT_TRUE(inet.clear());  // never stored
    ASSERT_TRUE(inet.setUser("ann", "pw"));
    ASSERT_TRUE(generic.setUser("", "open sesame"));
    EXPECT_EQ(inet.user().value_or(""), "ann");
    EXPECT_EQ(inet.password().value_or(""), "pw");
    // An item stored with an empty user name reads back as having none, not as having an empty
    // one.
    EXPECT_FALSE(generic.user());
    EXPECT_EQ(generic.password().value_or(""), "open sesame");
    // An empty password changes only the account.
    ASSERT_TRUE(inet.setUser("bob", ""));
    EXPECT_EQ(inet.user().value_or(""), "bob");
    EXPECT_EQ(inet.password().value_or(""), "pw");
    // The protocol is part of what identifies an item: with "http" in place of "https", the same
    // host, port and domain find nothing.
    EXPECT_FALSE(FVKeychainAccount("http", std::string("books.example"), 443, std::string("Shelf")).user());
    EXPECT_TRUE(inet.clear());
    EXPECT_FALSE(inet.user());
    // Clearing the internet item must leave the generic one in the same keychain untouched.
    EXPECT_EQ(generic.password().value_or(""), "open sesame");
}

TEST(KeychainProtocol, SchemesMapToTheKeychainConstants) {
    EXPECT_EQ(FVKeychainAccount::keychainProtocol("HTTPS"), sec::ProtocolHTTPS);
    EXPECT_EQ(FVKeychainAccount::keychainProtocol("http"), sec::ProtocolHTTP);
    EXPECT_EQ(FVKeychainAccount::keychainProtocol("Telnet"), sec::ProtocolTelnet);
    // Schemes match in any case, and an unknown one maps to 0 instead of failing.
    EXPECT_EQ(FVKeychainAccount::keychainProtocol("gopher"), 0);
    auto url = FVKeychainAccount::withURL(*net::URL::withString("https://api.example.org/statuses"));
    // The address names no port, and the record keeps 0 for that instead of filling in 443. The
    // path of the address serves as the security domain.
    EXPECT_EQ(url.record().port, 0);
    EXPECT_EQ(url.record().securityDomain, "/statuses");
}
