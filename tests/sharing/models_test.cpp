// The community's paged models against a stand-in REST host, and the relative dates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingServer.h"
#include "RestAndAnswers.h"
#include "feedback/DCFancyDate.h"
#include "feedback/GSModelController.h"
#include "platform/core/Dates.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"

namespace {

// Logs the delegate callbacks as short texts in the order they arrive, so a test can compare a
// whole sequence at once. A missing result is logged apart from an empty one: "array nil" against
// "array 0". The last array and dictionary are kept beside the log.
struct Recorder : GSModelControllerDelegate {
    std::vector<std::string> calls;
    std::optional<core::Array> array;
    std::optional<core::Value> dictionary;
    void startLoading() override { calls.push_back("start"); }
    void didFinishDownloadingArray(const std::optional<core::Array>& a) override {
        calls.push_back(a ? "array " + std::to_string(a->size()) : "array nil");
        array = a;
    }
    void didFinishDownloadingDictionary(const std::optional<core::Value>& d) override {
        calls.push_back(d ? "dictionary" : "dictionary nil");
        dictionary = d;
    }
    // Looks at the last entry alone: an empty log or one ending in "start" is unfinished, anything
    // else is finished. A log left over from an earlier load therefore counts as finished until it
    // is cleared.
    bool finished() const { return !calls.empty() && calls.back() != "start"; }
};

// Builds a list reply with ids 1 to count. The total is independent of count, so page(30, 31)
// delivers 30 entries and announces one more.
std::string page(int count, int total) {
    std::string body = "{\"total\":" + std::to_string(total) + ",\"data\":[";
    for (int i = 0; i < count; ++i) body += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i + 1) + "}";
    return body + "]}";
}

TEST(FeedbackModels, AddressTemplates) {
    struct Case {
        int creator, follower, product;
        std::optional<std::string> company;
        // The expected results of URLString() and URLStringWithQuery("x"). Unset means that the
        // controller has no address to offer, which is different from an empty text.
        std::optional<std::string> plain, query;
    };
    // The two addresses choose their source differently. With product 7 and company "Folivo" both
    // set, the plain list is the product's while the search is the company's; product 7 alone has
    // a list but no search. An empty company key counts as no company.
    const std::vector<Case> cases = {
        {5, 0, 0, std::nullopt, "/people/5/topics.json?sort=recently_active::paging::",
         "/people/5/topics.json?sort=recently_active::paging::&q=x"},
        {0, 6, 0, std::nullopt, "/people/6/followed/topics.json?sort=recently_active::paging::",
         "/people/6/followed/topics.json?sort=recently_active::paging::&q=x"},
        {0, 0, 7, std::nullopt, "/products/7/topics.json?sort=recently_active::paging::", std::nullopt},
        {0, 0, 0, "Folivo", "/companies/Folivo/topics.json?sort=recently_active::paging::",
         "/companies/Folivo/topics.json?sort=recently_active::paging::&q=x"},
        {0, 0, 7, "Folivo", "/products/7/topics.json?sort=recently_active::paging::",
         "/companies/Folivo/topics.json?sort=recently_active::paging::&q=x"},
        {0, 0, 0, "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        GSTopicController topics;
        topics.createdByPersonId = c.creator;
        topics.followedByPersonId = c.follower;
        topics.productId = c.product;
        topics.companyKey = c.company;
        EXPECT_EQ(topics.URLString(), c.plain);
        EXPECT_EQ(topics.URLStringWithQuery("x"), c.query);
    }
    GSReplyController replies;
    replies.topicId = 9;
    EXPECT_EQ(replies.URLString(), "/topics/9/replies.json");
    // A topic id of 0 gives an empty address here, where a topic controller without a source gives
    // an unset one.
    replies.topicId = 0;
    EXPECT_EQ(replies.URLString(), "");
    GSTopicController topics;
    // The "::paging::" marker is replaced by the page and the limit. A controller that has loaded
    // nothing asks for page 1, with 30 entries to a page.
    EXPECT_EQ(topics.pagedURLString("/c/topics.json?sort=recently_active::paging::"),
              "/c/topics.json?sort=recently_active&page=1&limit=30");
}

class FeedbackModelsOnline : public ::testing::Test {
protected:
    void SetUp() override {
        // The controller takes its host from the user defaults, so the address of the running
        // server has to be stored there before a test starts a load.
        core::UserDefaults::standard().setObject(core::Value(server.base()), GSModelController::RESTAddressKey);
        topics.companyKey = "Folivo";
        topics.setDelegate(&recorder);
    }
    // The defaults are shared by the whole process. Without the removal, a later test would find
    // the address of a server that is gone.
    void TearDown() override { core::UserDefaults::standard().removeObject(GSModelController::RESTAddressKey); }
    // Runs the main loop until the recorder has a result, and gives false when the time runs out
    // first. Callers assert on it, so that they do not go on to judge a half-finished log.
    bool waitFinished(double seconds = 20) {
        return core::runMainLoopUntil([&] { return recorder.finished(); }, seconds);
    }
    testsupport::RecordingServer server;
    GSTopicController topics;
    Recorder recorder;
};

TEST_F(FeedbackModelsOnline, PagingAndTheTotalRule) {
    server.setHandler([](const testsupport::RecordedRequest& r) {
        testsupport::RecordedReply reply;
        reply.body = page(30, 30);
        return reply;
    });
    topics.findAll();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "array 30"}));
    // A further page exists when the total is more than 30 times the page number. Here 30 is not
    // more than 30 × 1, even though the page came back full.
    EXPECT_FALSE(topics.nextPageExists) << "a total of 30 at page 1";
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/companies/Folivo/topics.json");
    EXPECT_EQ(requests[0].query, "sort=recently_active&page=1&limit=30");
    EXPECT_TRUE(requests[0].header("Authorization").empty()) << "the lists are unsigned";

    // A finished load makes findAll do nothing.
    topics.findAll();
    // A load that does not happen gives nothing to wait for, so a marker request is sent after the
    // second findAll. The server then holds two requests, the first list and the marker; a second
    // list load would show up as an extra one.
    ASSERT_TRUE(testsupport::answeredAfter(server.url("/after-the-load")));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].path, "/after-the-load") << "no second load";

    // A total of 31 at page 1 leaves a further page, which is page 2.
    server.setHandler([](const testsupport::RecordedRequest&) {
        return testsupport::RecordedReply{200, "application/json", page(30, 31)};
    });
    // The next page is counted from lastPage, so setting it back to 0 makes the coming call ask
    // for page 1 again.
    topics.lastPage = 0;
    recorder.calls.clear();
    topics.findAllNextPage();
    ASSERT_TRUE(waitFinished());
    EXPECT_TRUE(topics.nextPageExists);
    // Without this the log would still end in "array 30", and the wait below would return before
    // page 2 has arrived.
    recorder.calls.clear();
    topics.findAllNextPage();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(server.requests().back().query, "sort=recently_active&page=2&limit=30");
    EXPECT_FALSE(topics.nextPageExists) << "31 is not more than 30 × 2";
}

TEST_F(FeedbackModelsOnline, FailuresReachTheDelegateAsNil) {
    // No address.
    {
        GSTopicController none;
        Recorder r;
        none.setDelegate(&r);
        testing::internal::CaptureStderr();
        none.findAll();
        const std::string log = testing::internal::GetCapturedStderr();
        // Without an address both callbacks run inside findAll, with no turn of the main loop, and
        // the failure is logged before "start". finished() would be false for this order, so the
        // log is compared directly instead of being waited for.
        EXPECT_EQ(r.calls, (std::vector<std::string>{"array nil", "start"}));
        EXPECT_NE(log.find("Error: url was not set."), std::string::npos) << log;
    }
    // A closed port.
    core::UserDefaults::standard().setObject(core::Value("http://127.0.0.1:9"), GSModelController::RESTAddressKey);
    topics.findAll();
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(recorder.calls.back(), "array nil");
    // A failed load does not count as loaded, so it does not block a later findAll the way a
    // finished one does.
    EXPECT_FALSE(topics.didLoad());

    // A reply without "data", and one that is not JSON.
    core::UserDefaults::standard().setObject(core::Value(server.base()), GSModelController::RESTAddressKey);
    // Both replies arrive with status 200 but hold no list. A JSON object without "data" is handed
    // over as a dictionary; text that cannot be parsed goes through the same callback with nil,
    // not through the array one.
    for (const std::string body : {"{\"foo\":1}", "not json"}) {
        // The handler keeps its own copy of the body, so it does not depend on the loop variable.
        server.setHandler([body](const testsupport::RecordedRequest&) {
            return testsupport::RecordedReply{200, "application/json", body};
        });
        recorder.calls.clear();
        topics.lastPage = 0;
        topics.findAllNextPage();
        ASSERT_TRUE(waitFinished());
        EXPECT_EQ(recorder.calls.back(), body[0] == '{' ? "dictionary" : "dictionary nil");
    }

    // The query is escaped whole.
    recorder.calls.clear();
    // The "&" must not end the parameter, so it is sent as %26. The space becomes %20, and "é"
    // becomes its two UTF-8 bytes, %C3%A9.
    topics.findByQuery("Q&A é");
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(server.requests().back().query, "sort=recently_active&page=1&limit=30&q=Q%26A%20%C3%A9");
}

TEST_F(FeedbackModelsOnline, AStandInThatNeverAnswersFailsAfterTheTimeOut) {
    server.setHandler([](const testsupport::RecordedRequest&) {
        testsupport::RecordedReply reply;
        reply.stall = true;
        return reply;
    });
    topics.findAll();
    // The server never replies, so the load can end only through the client's own time-out. The
    // wait is longer than the usual 20 seconds to leave room for that.
    ASSERT_TRUE(waitFinished(30));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"start", "array nil"}));
}

TEST(FeedbackModels, DictionaryFromJSON) {
    EXPECT_EQ(GSModelController::dictionaryFromJSON("{\"a\":\"é 😀\"}"),
              core::Value(core::Dictionary{{"a", core::Value("é 😀")}}));
    // The byte FF cannot occur in UTF-8, so the whole text is refused rather than read with a
    // replacement character. Empty input gives no value either.
    EXPECT_FALSE(GSModelController::dictionaryFromJSON("{\"a\":\"\xFF\"}"));
    EXPECT_FALSE(GSModelController::dictionaryFromJSON(""));
}

TEST(FeedbackDates, RelativeTexts) {
    // Locale, time zone and current time are all pinned, because the expected texts depend on each
    // of them. The last three lines of the test take the settings back for the tests that follow.
    core::setDateLocaleForTesting("en_US");
    core::setTimeZoneForTesting("Europe/Berlin");
    // 2024-03-10 00:01 in Berlin.
    const auto now = DCFancyDate::dateFromString("2024/03/10 00:01:00 +0100");
    ASSERT_TRUE(now);
    core::setNowForTesting(now->seconds);
    const double t = now->seconds;
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(std::nullopt, false), "Never");
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{DCFancyDate::kDistantPast}, false), "Never");
    // The limit itself still counts as a real date: 157680000 seconds away in either direction
    // gives a text, one second more gives "Never".
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{t - 157680001}, false), "Never");
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{t + 157680001}, false), "Never");
    EXPECT_NE(DCFancyDate::relativeTextWithDate(core::Date{t - 157680000}, false), "Never");
    EXPECT_NE(DCFancyDate::relativeTextWithDate(core::Date{t + 157680000}, false), "Never");
    // "Yesterday" goes by the calendar day, not by elapsed hours. Two minutes before 00:01 is
    // already the previous day.
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{t - 120}, false), "Yesterday") << "23:59 yesterday";
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{t - 120}, true), "Yesterday at 11:59\u202FPM");
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{t + 3600 * 13}, false), "1:01\u202FPM") << "later today";
    // Exactly midnight still belongs to today, so it gives a time and not "Yesterday".
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(core::Date{t - 60}, false), "12:00\u202FAM");
    const auto older = DCFancyDate::dateFromString("2024/03/01 15:30:00 +0100");
    ASSERT_TRUE(older);
    // A day before yesterday is written as a date; the second argument decides whether the time is
    // added to it.
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(older, false), "Mar 1, 2024");
    EXPECT_EQ(DCFancyDate::relativeTextWithDate(older, true), "Mar 1, 2024 at 3:30\u202FPM");

    const auto parsed = DCFancyDate::dateFromString("2010/05/03 12:00:00 +0200");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(core::unixTimeFromReference(parsed->seconds), 1272880800.0) << "10:00 UTC";
    // Dashes in place of slashes, an empty text and a bare number are refused, not guessed at.
    EXPECT_FALSE(DCFancyDate::dateFromString("2010-05-03 12:00:00 +0200"));
    EXPECT_FALSE(DCFancyDate::dateFromString(""));
    EXPECT_FALSE(DCFancyDate::dateFromString("1272880800"));
    core::setNowForTesting(std::nullopt);
    core::setTimeZoneForTesting("");
    core::setDateLocaleForTesting("");
}

}  // namespace
