// Tagged downloads into memory against a loopback server that holds replies until the test
// lets them go: the three queue policies, per-tag answers, failures and teardown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "RestAndAnswers.h"
#include "FVDataDownloadManager.h"
#include "platform/core/MainLoop.h"
#include "platform/core/NotificationCenter.h"

namespace {

using catalogtest::Reply;
using M = FVDataDownloadManager;

// The hold flag makes the server keep the reply back until release() is called for its path. A
// test can therefore look at running and queued downloads for as long as it likes, with no race
// against a fast loopback answer.
Reply held(std::string body = "bytes") {
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.body = std::move(body);
    reply.hold = true;
    return reply;
}

// Every status change of one manager: the tag and the status it had when posted.
struct Recorder {
    // The observer captures this and the manager is kept by reference, so a Recorder must stay
    // where it was built and must not outlive its manager. It sees only what is posted after its
    // construction, which lets a test leave out the events of its own preparation.
    explicit Recorder(const M& manager) : manager_(manager) {
        token_ = core::NotificationCenter::defaultCenter().addObserver(
            M::StatusChangeNotification, {}, [this](const core::Notification& n) {
                // The center is shared by all managers, so posts from other ones are dropped by
                // comparing addresses. The cast needs the payload to hold exactly a const M*; any
                // other pointer type would throw.
                if (std::any_cast<const M*>(n.payload) != &manager_) return;
                // The status is asked from the manager while the post is being handled, since a
                // later query would show only the final value. This is how two posts for one tag
                // can be told apart.
                events.emplace_back(*n.object.tag(), manager_.downloadStatusForDataWithTag(*n.object.tag()));
            });
    }
    int count(const core::Tag& tag) const {
        int n = 0;
        for (const auto& e : events) n += e.first == tag;
        return n;
    }
    // Keeps the order of posting, so a test can check a sequence of statuses and not just their
    // number.
    std::vector<int> statuses(const core::Tag& tag) const {
        std::vector<int> out;
        for (const auto& e : events)
            if (e.first == tag) out.push_back(e.second);
        return out;
    }
    std::vector<std::pair<core::Tag, int>> events;

private:
    const M& manager_;
    core::ObserverToken token_;
};

class DataDownloads : public ::testing::Test {
protected:
    // Every path here starts out held, so none of these downloads ends until a test releases it. A
    // test that wants an immediate answer sets the path again with a plain Reply, as the clearing
    // test does for /a.
    void SetUp() override {
        for (const char* p : {"/a", "/b", "/c", "/d", "/e", "/x"}) server_.set(p, held(std::string("data of ") + p));
    }
    // Compares the status only when the loop checks its condition, so a short-lived status could
    // be missed. The tests use it for Done and Failed, which stay until the tag is started again
    // or cleared.
    bool waitFor(const M& manager, const core::Tag& tag, int status) {
        return core::runMainLoopUntil([&] { return manager.downloadStatusForDataWithTag(tag) == status; }, 30);
    }
    // Asks the server, not the manager: a tag can count as downloading before its request has
    // arrived. Wait here before releasing a reply or expecting the server to notice a closed
    // connection.
    bool waitHeld(const std::string& path, int count = 1) {
        return core::runMainLoopUntil([&] { return server_.held(path) >= count; }, 30);
    }
    catalogtest::Server server_;
};

// With three slots, a, b and c run at once and d waits. The statuses are read with no loop turn
// after the starts, so the slots must be given out inside the start call itself.
TEST_F(DataDownloads, FirstInFirstOutRunsThreeAndStartsTheFourthWhenOneEnds) {
    M manager;
    for (const char* t : {"a", "b", "c", "d"})
        EXPECT_TRUE(manager.startDownloadDataAtURL(server_.url(std::string("/") + t), t));
    for (const char* t : {"a", "b", "c"}) EXPECT_EQ(manager.downloadStatusForDataWithTag(t), M::StatusDownloading) << t;
    EXPECT_EQ(manager.downloadStatusForDataWithTag("d"), M::StatusQueued);
    ASSERT_TRUE(waitHeld("/a"));
    EXPECT_EQ(server_.hits("/d"), 0);
    ASSERT_TRUE(server_.release("/a"));
    ASSERT_TRUE(waitFor(manager, "a", M::StatusDone));
    const auto data = manager.dataWithTag("a");
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "data of /a");
    // There is no further wait here: by the time a is seen as done, d must already have taken its
    // slot.
    EXPECT_EQ(manager.downloadStatusForDataWithTag("d"), M::StatusDownloading);
    EXPECT_TRUE(waitHeld("/d"));
    EXPECT_EQ(manager.URLForDataWithTag("d")->absoluteString(), server_.url("/d").absoluteString());
}

// After five starts a, b and c run, and e, the newest, is ahead of d. Asking for d again returns
// false but puts it in front of e, so the slot freed by b goes to d. Without the repeated call e
// would have started.
TEST_F(DataDownloads, LastInFirstOutMovesARepeatedTagToTheFront) {
    M manager;
    manager.setQueuePolicy(M::LastInFirstOut);
    for (const char* t : {"a", "b", "c", "d", "e"})
        manager.startDownloadDataAtURL(server_.url(std::string("/") + t), t);
    EXPECT_EQ(manager.downloadStatusForDataWithTag("e"), M::StatusQueued);
    EXPECT_FALSE(manager.startDownloadDataAtURL(server_.url("/d"), "d")) << "a queued tag makes no new download";
    EXPECT_FALSE(manager.startDownloadDataAtURL(server_.url("/a"), "a")) << "nor does a running one";
    ASSERT_TRUE(waitHeld("/b"));
    server_.release("/b");
    ASSERT_TRUE(waitFor(manager, "b", M::StatusDone));
    EXPECT_EQ(manager.downloadStatusForDataWithTag("d"), M::StatusDownloading);
    EXPECT_EQ(manager.downloadStatusForDataWithTag("e"), M::StatusQueued);
}

TEST_F(DataDownloads, ReplaceAllCancelsTheOthersAndReportsTheNewOneTwice) {
    M manager;
    // Two run side by side (started under the first policy), then the owner switches.
    manager.startDownloadDataAtURL(server_.url("/a"), "a");
    manager.startDownloadDataAtURL(server_.url("/b"), "b");
    // Both requests must have reached the server before they are replaced, or it would have no
    // connections to see closing later.
    ASSERT_TRUE(waitHeld("/a") && waitHeld("/b"));
    manager.setQueuePolicy(M::ReplaceAll);
    // Created after the first two starts, so the lists below hold only what the replacing call
    // posts. They are compared before the loop runs again, which requires those posts to be made
    // during that call.
    Recorder recorder(manager);
    EXPECT_TRUE(manager.startDownloadDataAtURL(server_.url("/x"), "x"));
    EXPECT_EQ(recorder.statuses("a"), std::vector<int>{M::StatusUnknown});
    EXPECT_EQ(recorder.statuses("b"), std::vector<int>{M::StatusUnknown});
    // The new tag is reported first while it is still unknown and then as downloading, hence two
    // events for one start.
    EXPECT_EQ(recorder.statuses("x"), (std::vector<int>{M::StatusUnknown, M::StatusDownloading}));
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return server_.closedByClient("/a") == 1 && server_.closedByClient("/b") == 1; }, 30))
        << "the server sees both connections closed";
    ASSERT_TRUE(waitHeld("/x"));
    server_.release("/x");
    EXPECT_TRUE(waitFor(manager, "x", M::StatusDone));
}

// The text of the Folivo-Error-Message header is used when the reply has one; otherwise the error
// is built from the status code, as in "Error: 500". A successful restart must also remove the old
// error text.
TEST_F(DataDownloads, FailuresKeepTheirTextAndRestartFresh) {
    struct Case {
        const char* what;
        Reply reply;
        std::string error;
    } cases[] = {
        {"500 without the header", {500, "text/plain", "no"}, "Error: 500"},
        {"404 with the header", {404, "text/plain", "no", {{"Folivo-Error-Message", "Gone"}}}, "Gone"},
    };
    for (auto& c : cases) {
        server_.set("/f", c.reply);
        M manager;
        ASSERT_TRUE(manager.startDownloadDataAtURL(server_.url("/f"), "f"));
        ASSERT_TRUE(waitFor(manager, "f", M::StatusFailed)) << c.what;
        EXPECT_EQ(manager.downloadErrorForDataWithTag("f").value_or(""), c.error) << c.what;
        EXPECT_FALSE(manager.dataWithTag("f")) << c.what;
        // A failed tag makes a fresh download.
        server_.set("/f", Reply{200, "text/plain", "fine"});
        EXPECT_TRUE(manager.startDownloadDataAtURL(server_.url("/f"), "f")) << c.what;
        ASSERT_TRUE(waitFor(manager, "f", M::StatusDone)) << c.what;
        EXPECT_FALSE(manager.downloadErrorForDataWithTag("f")) << c.what;
    }
    // Two cases with one failing and one successful request each make four hits, so a failure is
    // not retried behind the test's back and the restart really goes to the server.
    EXPECT_EQ(server_.hits("/f"), 4);
}

TEST_F(DataDownloads, ClearingPostsOnceForADoneTagAndNothingForAnUnknownOne) {
    server_.set("/a", Reply{200, "text/plain", "A"});
    M manager;
    manager.startDownloadDataAtURL(server_.url("/a"), "a");
    ASSERT_TRUE(waitFor(manager, "a", M::StatusDone));
    Recorder recorder(manager);
    EXPECT_TRUE(manager.clearDataWithTag("a"));
    EXPECT_EQ(recorder.count("a"), 1);
    EXPECT_EQ(manager.downloadStatusForDataWithTag("a"), M::StatusUnknown);
    EXPECT_FALSE(manager.dataWithTag("a"));
    EXPECT_FALSE(manager.clearDataWithTag("a"));
    EXPECT_FALSE(manager.clearDataWithTag("never"));
    // Counts the events of all tags, so neither the second clear of a nor the clear of the unknown
    // tag may post anything.
    EXPECT_EQ(recorder.events.size(), 1u);
}

// Starts with a, b and c running and d and e waiting. Cancelling d leaves e queued because no slot
// came free; cancelling a frees one and e starts. Clearing b then frees another with nobody left
// to take it.
TEST_F(DataDownloads, CancellingAQueuedTagFreesNoSlotButARunningOneDoes) {
    M manager;
    for (const char* t : {"a", "b", "c", "d", "e"})
        manager.startDownloadDataAtURL(server_.url(std::string("/") + t), t);
    EXPECT_TRUE(manager.cancelDownloadDataWithTag("d"));
    EXPECT_EQ(manager.downloadStatusForDataWithTag("d"), M::StatusUnknown);
    EXPECT_EQ(manager.downloadStatusForDataWithTag("e"), M::StatusQueued) << "a queued tag held no slot";
    EXPECT_FALSE(manager.cancelDownloadDataWithTag("d"));
    ASSERT_TRUE(waitHeld("/a"));
    EXPECT_TRUE(manager.cancelDownloadDataWithTag("a"));
    EXPECT_EQ(manager.downloadStatusForDataWithTag("e"), M::StatusDownloading);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return server_.closedByClient("/a") == 1; }, 30));
    // Clearing a running tag cancels it too, and starts nothing when nothing waits.
    EXPECT_TRUE(manager.clearDataWithTag("b"));
    EXPECT_EQ(manager.downloadStatusForDataWithTag("b"), M::StatusUnknown);
    // A finished download holds no connection: cancelling everything leaves it done.
    ASSERT_TRUE(waitHeld("/c"));
    server_.release("/c");
    ASSERT_TRUE(waitFor(manager, "c", M::StatusDone));
    manager.cancelAllDownloads();
    EXPECT_EQ(manager.downloadStatusForDataWithTag("c"), M::StatusDone);
    EXPECT_TRUE(manager.dataWithTag("c"));
    EXPECT_EQ(manager.downloadStatusForDataWithTag("e"), M::StatusUnknown);
    // The cancelled tag d was only ever queued, so its request must never have reached the server.
    EXPECT_EQ(server_.hits("/d"), 0);
}

TEST_F(DataDownloads, MissingAddressOrTagIsRefusedAndTagKindsLiveSideBySide) {
    M manager;
    EXPECT_FALSE(manager.startDownloadDataAtURL(std::nullopt, "a"));
    EXPECT_FALSE(manager.startDownloadDataAtURL(server_.url("/a"), core::Tag()));
    EXPECT_EQ(manager.downloadStatusForDataWithTag(core::Tag()), M::StatusUnknown);
    for (const char* p : {"/p", "/s", "/n"}) server_.set(p, Reply{200, "text/plain", p});
    // The path and the number both contain a 4 and the text is a third kind; each must keep its
    // own download and data, so tags compare by kind as well as by value.
    const core::Tag path = ui::IndexPath::forRow(4, 2), text = "s", number = 4;
    EXPECT_TRUE(manager.startDownloadDataAtURL(server_.url("/p"), path));
    EXPECT_TRUE(manager.startDownloadDataAtURL(server_.url("/s"), text));
    EXPECT_TRUE(manager.startDownloadDataAtURL(server_.url("/n"), number));
    for (const auto& [tag, body] :
         std::vector<std::pair<core::Tag, std::string>>{{path, "/p"}, {text, "/s"}, {number, "/n"}}) {
        // Must stop the test on failure, because the data is dereferenced below without a check of
        // its own.
        ASSERT_TRUE(waitFor(manager, tag, M::StatusDone)) << body;
        const auto data = manager.dataWithTag(tag);
        EXPECT_EQ(std::string(data->begin(), data->end()), body);
    }
    // The same two numbers in swapped places make a different tag, so this one was never started.
    EXPECT_EQ(manager.downloadStatusForDataWithTag(ui::IndexPath::forRow(2, 4)), M::StatusUnknown);
}

TEST_F(DataDownloads, RepliesOverTheMemoryCapFail) {
    Reply big{200, "application/octet-stream", "x"};
    // The body is a single byte, so only the announced length is over the cap, and by just one
    // byte.
    big.headers = {{"Content-Length", std::to_string(M::MaximumDataSize + 1)}};
    // A body of 1 MiB (1 << 20 bytes) for the reply that does not end, so the cap has to be
    // enforced on the bytes as they arrive.
    Reply endless{200, "application/octet-stream", std::string(1 << 20, 'x')};
    endless.endless = true;
    server_.set("/announced", big);
    server_.set("/endless", endless);
    M manager;
    manager.startDownloadDataAtURL(server_.url("/endless"), "endless");
    manager.startDownloadDataAtURL(server_.url("/announced"), "announced");
    for (const char* t : {"endless", "announced"}) {
        ASSERT_TRUE(waitFor(manager, t, M::StatusFailed)) << t;
        EXPECT_FALSE(manager.dataWithTag(t)) << t;
    }
    // The bound is loose because the server can have sent more than the manager took in before the
    // connection closed. It still shows that the transfer was cut off near the cap.
    EXPECT_LT(server_.endlessBytesSent(), 4 * M::MaximumDataSize);
}

TEST_F(DataDownloads, DestroyingTheManagerClosesItsConnectionsAndLaterRepliesTouchNothing) {
    int posted = 0;
    auto token = core::NotificationCenter::defaultCenter().addObserver(M::StatusChangeNotification, {},
                                                                       [&](const core::Notification&) { ++posted; });
    {
        M manager;
        for (const char* t : {"a", "b", "c", "d"}) manager.startDownloadDataAtURL(server_.url(std::string("/") + t), t);
        ASSERT_TRUE(waitHeld("/a") && waitHeld("/b") && waitHeld("/c"));
        // The starts above have already posted, so the count is reset just before the manager goes
        // out of scope; whatever is counted afterwards comes from its destruction or later.
        posted = 0;
    }
    EXPECT_EQ(posted, 0) << "a manager that is going reports nothing";
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return server_.closedByClient("/a") + server_.closedByClient("/b") + server_.closedByClient("/c") == 3; },
        30));
    // The clients are gone by now, so the result of release() is not checked; the point is that
    // these late replies reach no destroyed manager.
    for (const char* p : {"/a", "/b", "/c"}) server_.release(p);
    // A fresh request answered after the releases gives any late effect of them time to show
    // before the count is read again.
    ASSERT_TRUE(testsupport::answeredAfter(server_.url("/after-the-release")));
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(server_.hits("/d"), 0);
}

}  // namespace
