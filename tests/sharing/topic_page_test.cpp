// The topic page: built from the "DC_topic" template, its me-too text and link, the comment
// links, the link policy with hostile topics, and the page's action sheet.
#include <gtest/gtest.h>

#include <string>

#include "CommunityTestSupport.h"
#include "OAuthCheck.h"
#include "Settling.h"
#include "TestSupport.h"
#include "feedback/DCComposers.h"
#include "feedback/DCInfoViewController.h"
#include "feedback/DCLoginViewController.h"
#include "feedback/DCTopicViewController.h"
#include "feedback/GSModelController.h"
#include "feedback/oauth/OARequestParameter.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"

namespace {

using communitytest::topicJSON;

// The result is dereferenced unchecked, so json must be text that parses to a dictionary.
core::Value topicValue(const std::string& json) { return *GSModelController::dictionaryFromJSON(json); }

// The page pushed on the community's list, with the stand-ins answering.
class TopicPageTest : public ::testing::Test, public communitytest::CommunityFixture {
protected:
    // The topic list gets the three rows that show() waits for; every other REST path gets an
    // empty object, which is enough for the me-too post to succeed.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        rest.setHandler([](const testsupport::RecordedRequest& r) {
            testsupport::RecordedReply reply;
            reply.body = r.path.find("/topics.json") != std::string::npos ? communitytest::topicsReply(1, 3, 3) : "{}";
            return reply;
        });
        // Replaces the real composer with a plain controller and notes what was asked for. A
        // missing reply id is recorded as -1, which keeps it apart from an id of 0.
        DCComposers::shared().reply = [this](int topicId, std::optional<int> replyId, DCTopicViewController*) {
            composed.push_back({topicId, replyId ? *replyId : -1});
            return std::make_shared<ui::ViewController>();
        };
    }
    // The shared composers outlive the fixture and the function captures this, so it must be
    // cleared before the fixture goes away.
    void TearDown() override { DCComposers::shared().reply = nullptr; }
    // The list is opened and filled before the page is pushed on it. The checks are EXPECT because
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    std::shared_ptr<DCTopicViewController> show(const core::Value& topic) {
        open();
        EXPECT_TRUE(waitForRows(3));
        auto page = std::make_shared<DCTopicViewController>(topic);
        page->setTitle("5 Replies");
        root->theNavigationController()->pushViewController(page, false);
        EXPECT_TRUE(loaded(*page));
        return page;
    }
    // Not loading is no proof by itself that the template's page is there, so the me-too button
    // must also exist in the document. Scripts answer in text, hence the comparison with "1".
    bool loaded(DCTopicViewController& page) {
        return core::runMainLoopUntil(
            [&] {
                return !page.webView()->isLoading() &&
                       page.webView()->evaluateScript("document.getElementById('meTooButton') ? 1 : 0") == "1";
            },
            20);
    }
    std::string js(DCTopicViewController& page, const std::string& script) {
        return page.webView()->evaluateScript(script);
    }
    // Adds a link to the page and clicks it, as the user would.
    void click(DCTopicViewController& page, const std::string& href) {
        // The click goes through the page's own link handling, so it meets the same policy as a
        // link in a topic. Each call appends another link; the script uses its variable and not
        // the id, so earlier ones do not interfere.
        js(page, "(function(){var a=document.createElement('a');a.id='t';a.href=" + quoted(href) +
                     ";a.textContent='x';document.body.appendChild(a);a.click();return 1;})()");
    }
    // Makes a single-quoted JavaScript literal by putting a backslash before quotes and
    // backslashes: a'b becomes 'a\'b'. The text must not contain line breaks, which such a literal
    // cannot hold.
    static std::string quoted(const std::string& s) {
        std::string out = "'";
        for (char c : s) {
            if (c == '\'' || c == '\\') out += '\\';
            out += c;
        }
        return out + "'";
    }
    // Null when no alert is up, so tests can poll it until one appears.
    static std::shared_ptr<ui::AlertView> lastAlert() {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Topic id first, then reply id, in the order the composers were asked for.
    std::vector<std::pair<int, int>> composed;
};

TEST_F(TopicPageTest, PageFromTheTemplateWithTheMeTooText) {
    auto page = show(topicValue(topicJSON(42, "idea", "Night mode")));
    EXPECT_EQ(js(*page, "document.querySelector('.subject').textContent"), "Night mode");
    EXPECT_EQ(js(*page, "document.querySelector('.content p').textContent"), "Text of topic 42");
    EXPECT_EQ(js(*page, "document.body.getAttribute('data-topic')"), "42");
    // The person's id, 142, differs from the topic's 42, so swapping the two attributes would
    // show.
    EXPECT_EQ(js(*page, "document.body.getAttribute('data-person')"), "142");
    EXPECT_NE(js(*page, "document.querySelector('.byline').textContent").find("Author 42"), std::string::npos);
    // The style icon comes from the bundle through the page's private scheme.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return js(*page, "document.querySelector('.header img').naturalWidth") == "24"; }, 10));
    EXPECT_TRUE(savePicture("feedback-topic-page.png"));

    // The count decides singular or plural, with 0 taking the plural, and the style decides the
    // wording. A "talk" topic shows no text, even with a count of 9.
    struct Row {
        const char* style;
        int count;
        const char* text;
    } rows[] = {
        {"idea", 1, "1 person likes this idea"},       {"idea", 0, "0 people like this idea"},
        {"question", 2, "2 people have this question"}, {"problem", 1, "1 person has this problem"},
        {"talk", 9, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.style + std::to_string(r.count));
        // Every row starts from a fresh topic and overrides the count alone. The number goes in as
        // a double, the form core::Value is given for numbers throughout these tests.
        core::Dictionary topic = topicValue(topicJSON(42, r.style)).dictionary();
        topic["me_too_count"] = core::Value(static_cast<double>(r.count));
        page->setTopicDictionary(core::Value(topic));
        // The dictionary is set before the reload, since the reload is what rebuilds the text from
        // it.
        page->reloadPage();
        ASSERT_TRUE(loaded(*page));
        EXPECT_EQ(js(*page, "document.querySelector('.count').textContent"), r.text);
    }
}

TEST_F(TopicPageTest, AbsentFieldsShowAsEmptyText) {
    // A topic with nothing but an id, so the other fields the template uses are absent.
    auto page = show(topicValue("{\"id\":5}"));
    EXPECT_EQ(js(*page, "document.querySelector('.subject').textContent"), "");
    // No "::" may be left in the page. indexOf gives -1 when the text is absent, which the script
    // turns into 1.
    EXPECT_EQ(js(*page, "document.body.innerHTML.indexOf('::') < 0 ? 1 : 0"), "1");
    // Whole numbers are shown without decimals, so 3.0 gives "3", and an empty value gives empty
    // text.
    EXPECT_EQ(DCTopicViewController::fieldText(core::Value(3.0)), "3");
    EXPECT_EQ(DCTopicViewController::fieldText(core::Value()), "");
}

TEST_F(TopicPageTest, MeTooSignedInPostsAndSaysDone) {
    // Signing in comes first: signed out, the same link brings up the login screen instead of
    // posting.
    signIn();
    auto page = show(topicValue(topicJSON(42)));
    click(*page, "meToo://42");
    // The label changes once the post has been answered, so the request is already recorded when
    // the search below runs.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return js(*page, "document.getElementById('meTooButton').textContent") == "Done!"; }, 20));
    // The list's own requests are recorded too, so the post is found by its path. With no match it
    // stays default-made and the method check fails.
    testsupport::RecordedRequest post;
    for (auto& r : rest.requests())
        if (r.path == "/topics/42/me_toos") post = r;
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Accept"), "text/x-json");
    EXPECT_EQ(oauthItem(post, "oauth_signature_method"), "PLAINTEXT");
    EXPECT_EQ(oauthItem(post, "oauth_signature"), "cs&as");
    EXPECT_EQ(oauthItem(post, "oauth_token"), "at");
}

TEST_F(TopicPageTest, MeTooFailureShowsTheAlert) {
    signIn();
    auto page = show(topicValue(topicJSON(42)));
    // Swapped in after the page is up, because the list needed a good reply first. From here on
    // every REST request fails with 500.
    rest.setHandler([](const testsupport::RecordedRequest&) { return testsupport::RecordedReply{500, "text/plain", ""}; });
    click(*page, "meToo://42");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return lastAlert() != nullptr; }, 20));
    auto alert = lastAlert();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "An error occurred while attempting to set Me Too.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Dismiss");
    communitytest::press(*alert, 0);
    // After a failure the button still reads "Me too", not "Done!".
    EXPECT_EQ(js(*page, "document.getElementById('meTooButton').textContent"), "Me too");
}

TEST_F(TopicPageTest, SignedOutLinksAskForSignInAndCommentLinksOpenTheComposer) {
    auto page = show(topicValue(topicJSON(42)));
    // Signed out at this point, so the link must bring up the login screen and send nothing.
    click(*page, "meToo://42");
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return std::dynamic_pointer_cast<DCLoginViewController>(root->modalViewController()) != nullptr; }, 10));
    root->dismissModalViewControllerAnimated(false);
    // The click must not have navigated away: the topic page is still there under the dismissed
    // screen.
    ASSERT_TRUE(loaded(*page));
    // The list's requests are in here as well, so each path is checked, not the number of
    // requests.
    for (auto& r : rest.requests()) EXPECT_NE(r.path, "/topics/42/me_toos");

    signIn();
    click(*page, "commentOn://12");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composed.size() == 1; }, 10));
    EXPECT_EQ(composed[0], std::make_pair(42, 12));
    // Over the whole community, bar-less.
    auto wrapper = std::dynamic_pointer_cast<ui::NavigationController>(root->modalViewController());
    ASSERT_TRUE(wrapper);
    EXPECT_TRUE(wrapper->isNavigationBarHidden());
    root->dismissModalViewControllerAnimated(false);
    ASSERT_TRUE(loaded(*page));
    click(*page, "commentOn://");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return composed.size() == 2; }, 10));
    // With no number in the link the composer is given reply id 0, not a missing one, which would
    // have been recorded as -1.
    EXPECT_EQ(composed[1], std::make_pair(42, 0));
}

TEST_F(TopicPageTest, HostileTopicIsShownNotRun) {
    // The stand-in hears whether the refresh or the frame ever asked for anything.
    const std::string outside = rest.base() + "/hostile/";
    // The outside address lies on the REST host, whose pages a clicked link may load, so what
    // keeps the refresh and the frame out cannot be that the host is foreign.
    core::Dictionary topic = topicValue(topicJSON(42)).dictionary();
    // If this were inserted as markup, the broken image would run its handler and set the title to
    // "x".
    topic["subject"] = core::Value("<img src=x onerror=\"document.title='x'\">");
    // The content, unlike the subject, may carry markup: the paragraph has to survive while the
    // script, the refresh and the frame must have no effect.
    topic["content"] = core::Value("<script>window.pwned=1</script><p id='c'>hi</p>"
                                   "<meta http-equiv=\"refresh\" content=\"0;url=" +
                                   outside + "\"><iframe src=\"" + outside + "frame\"></iframe>");
    auto page = show(core::Value(topic));
    // A timer of the page's own, set after the refresh's: once it has run, the refresh has had
    // its turn, and what it asked of the program has been answered.
    js(*page, "setTimeout(function() { document.body.dataset.later = 'ran'; }, 50), 1");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return js(*page, "document.body.dataset.later") == "ran"; }, 10));
    // The last checks are for things that must not have happened, so outstanding work is finished
    // before them.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // Reading textContent gives the markup back letter by letter, which shows that it was inserted
    // as text.
    EXPECT_EQ(js(*page, "document.querySelector('.subject').textContent"),
              "<img src=x onerror=\"document.title='x'\">");
    EXPECT_EQ(js(*page, "document.title"), "");
    // typeof gives "undefined" for a missing name, so the script yields a value whether or not the
    // variable was set.
    EXPECT_EQ(js(*page, "typeof window.pwned"), "undefined");
    EXPECT_EQ(js(*page, "document.getElementById('c').textContent"), "hi");
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(lastAlert());
    // rfind with position 0 is a prefix test: it gives 0 exactly when the address starts with the
    // page's own scheme, so the refresh did not navigate.
    EXPECT_EQ(page->webView()->currentURL().rfind("folivo-book://", 0), 0u);
    for (auto& r : rest.requests()) EXPECT_EQ(r.path.find("/hostile/"), std::string::npos) << r.path;
}

TEST_F(TopicPageTest, InfoScreenOpensTheCommunitysSite) {
    open();
    ASSERT_TRUE(waitForRows(3));
    // The info screen is presented by root, not by the list, which is why the cast looks there.
    list().infoAction();
    auto info = std::dynamic_pointer_cast<DCInfoViewController>(root->modalViewController());
    ASSERT_TRUE(info);
    info->safariButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    ASSERT_EQ(opened.size(), 1u);
    // The site button hands over the web host's address with a closing slash.
    EXPECT_EQ(opened[0], web.base() + "/");
    info->cancelButton()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !root->modalViewController(); }, 10));
}

TEST_F(TopicPageTest, LinkPolicy) {
    auto page = show(topicValue(topicJSON(42)));
    // Looks like a local file but goes elsewhere: asks first, and is not loaded.
    click(*page, "http://elsewhere.test/?file:///");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return lastAlert() != nullptr; }, 10));
    auto alert = lastAlert();
    EXPECT_EQ(alert->title(), "Are you sure?");
    EXPECT_EQ(alert->message(), "This link will open in your web browser.");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Go to Browser");
    // Nothing is handed over until the alert is answered; the page also stays where it was.
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(page->webView()->currentURL().rfind("folivo-book://", 0), 0u);
    communitytest::press(*alert, 1);
    ASSERT_EQ(opened.size(), 1u);
    // The address reaches the browser whole, with its query.
    EXPECT_EQ(opened[0], "http://elsewhere.test/?file:///");
    opened.clear();

    // "file:" never loads.
    click(*page, "file:///etc/hostname");
    // A later click that asks first: the one before has had its answer by then.
    click(*page, "http://elsewhere.test/later");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return lastAlert() != nullptr; }, 10));
    // A single alert means that the "file:" click raised none of its own: this one belongs to the
    // later link.
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    // Button 0 declines, so neither the page nor the browser gets the link.
    communitytest::press(*lastAlert(), 0);
    EXPECT_EQ(page->webView()->currentURL().rfind("folivo-book://", 0), 0u);
    EXPECT_TRUE(opened.empty());

    // With the warning off, outside links go to the browser at once.
    core::UserDefaults::standard().setObject(core::Value(false), DCTopicViewController::WarningKey);
    click(*page, "https://elsewhere.test/x");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !opened.empty(); }, 10));
    EXPECT_EQ(opened[0], "https://elsewhere.test/x");

    // The REST host's pages load in the page.
    click(*page, rest.base() + "/topics/42");
    // This navigation really replaces the topic page, so it comes last in the test.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return page->webView()->currentURL() == rest.base() + "/topics/42"; }, 20));
}

TEST_F(TopicPageTest, ActionSheetMailsAndOpensTheBrowser) {
    core::Dictionary topic = topicValue(topicJSON(42)).dictionary();
    // The ampersand puts the encoding to the test: left raw, it would end the body's value in the
    // mail link after "Q".
    topic["subject"] = core::Value("Q&A");
    auto page = show(core::Value(topic));
    page->action();
    auto sheet = page->actionSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actionSheetStyle(), ui::ActionSheetStyle::BlackTranslucent);
    // The presses below go by index, so the order of the buttons matters as much as their titles.
    ASSERT_EQ(sheet->numberOfButtons(), 4);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "Reply");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Email Link");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "Open in Browser");
    EXPECT_EQ(sheet->buttonTitleAtIndex(3), "Cancel");
    EXPECT_TRUE(savePicture("feedback-topic-sheet.png"));
    communitytest::press(*sheet, 1);
    ASSERT_EQ(opened.size(), 1u);
    const std::string mail = opened[0];
    ASSERT_EQ(mail.rfind("mailto:?subject=", 0), 0u);
    const auto amp = mail.find("&body=");
    ASSERT_NE(amp, std::string::npos);
    // "mailto:?subject=" is 16 characters long and "&body=" is 6, hence the offsets: the subject
    // runs from 16 up to amp and the body starts at amp + 6.
    EXPECT_EQ(OAURLEncodingAdditions::URLDecodedString(mail.substr(16, amp - 16)), "Folivo");
    EXPECT_EQ(OAURLEncodingAdditions::URLDecodedString(mail.substr(amp + 6)),
              "Q&A\n\nhttp://community.test/topics/42\n\n");

    // A web link is handed to the browser; "javascript:" and "file:" links are dropped without a
    // word.
    struct Case {
        const char* link;
        bool handed;
    } cases[] = {{"http://community.test/topics/42", true}, {"javascript:x", false}, {"file:///x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        // The field the browser button takes its link from; the page needs the changed dictionary
        // before the sheet is used again.
        topic["at_sfn"] = core::Value(c.link);
        page->setTopicDictionary(core::Value(topic));
        page->action();
        // Fetched afresh in each round, since action() has just been called again and the sheet
        // from before has been answered.
        communitytest::press(*page->actionSheet(), 2);
        EXPECT_EQ(opened.size(), c.handed ? 1u : 0u);
        // The EXPECT above does not stop the test on failure, so the guard keeps opened[0] from
        // reading an empty vector.
        if (c.handed && !opened.empty()) {
            EXPECT_EQ(opened[0], c.link);
        }
    }
}

}  // namespace
