// The community's composers (new topic, reply, comment) against stand-ins for the web host
// (photo uploads) and the REST host (posts), through the real screens.
#include <gtest/gtest.h>

#include <cairo.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "CommunityTestSupport.h"
#include "OAuthCheck.h"
#include "PictureSupport.h"
#include "RecordingServer.h"
#include "Settling.h"
#include "RestAndAnswers.h"
#include "TestSupport.h"
#include "feedback/DCComposeCommentViewController.h"
#include "feedback/DCComposeReplyViewController.h"
#include "feedback/DCComposeViewController.h"
#include "feedback/DCComposers.h"
#include "feedback/DCImageUploader.h"
#include "feedback/DCTopicViewController.h"
#include "feedback/GSModelController.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace {

using testsupport::RecordedReply;
using testsupport::RecordedRequest;

// The user defaults keys that hold the draft. They are cleared before and after each test, so a
// draft left by one test can't turn up as typed text in the next. The tests read them back to see
// what typing, posting and cancelling leave behind.
const char* const kKeys[] = {"autosavedTitle", "autosavedBody", "autosavedTags", "autosavedStyle"};

// A topic page that counts its appearances (a reply or comment rebuilds the page under it).
class CountingTopicPage : public DCTopicViewController {
public:
    // Counts and then passes the call on, so the page still does its normal work. The tests hand
    // such a page to a composer but never show it themselves, so any appearance counted was set
    // off by the composer.
    void viewWillAppear(bool animated) override {
        ++appearances;
        DCTopicViewController::viewWillAppear(animated);
    }
    int appearances = 0;
};

class ComposersTest : public ::testing::Test, public communitytest::CommunityHosts {
protected:
    // The composers are presented over a navigation controller, as the community's pages are.
    ComposersTest()
        : CommunityHosts(std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>())),
          underneath(std::static_pointer_cast<ui::NavigationController>(presenter)) {}

    // Signs in first because posts are signed with the stored access token, then clears any draft,
    // since a composer fills its fields from it. The picture is written to a file because the
    // picker chooses files.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        signIn();
        for (const char* key : kKeys) core::UserDefaults::standard().removeObject(key);
        picture = temp.file("photo.png");
        // A picture that shows in the composer's photo view.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 160, 120);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 0.2, 0.5, 0.8);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 1.0, 0.8, 0.2);
        // The angle is in radians and 6.3 is just over a full turn, so the circle closes.
        cairo_arc(cr, 80, 60, 30, 0, 6.3);
        cairo_fill(cr);
        cairo_destroy(cr);
        // The surface is released before the image is written, so the image has to hold the
        // pixels, or a reference to them, by itself.
        const gfx::Image image = gfx::Image::fromSurface(surface);
        cairo_surface_destroy(surface);
        ASSERT_TRUE(image.writePNG(picture));
    }
    // The lists of visible sheets and alerts are shared by the whole process. A test that stops
    // halfway would leave its own on them, and waitForAlert() in the next test would find the
    // wrong one. Index -1 closes a sheet without choosing any of its buttons.
    void TearDown() override {
        for (auto& sheet : ui::ActionSheet::visibleSheets()) sheet->dismissWithClickedButtonIndex(-1, false);
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        for (const char* key : kKeys) core::UserDefaults::standard().removeObject(key);
    }

    // Wraps the composer in a navigation controller without a bar and presents it, as the openers do.
    template <class Composer>
    std::shared_ptr<Composer> present(std::shared_ptr<Composer> composer) {
        // Returns only when the composer has appeared and the loop is idle, so the caller can type
        // or post at once. The checks are EXPECT because an ASSERT can't be used in a function
        // that returns a value.
        auto wrapper = std::make_shared<ui::NavigationController>(composer);
        wrapper->setNavigationBarHidden(true);
        underneath->presentModalViewController(wrapper, false);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return composer->isAppearing(); }, 10));
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return composer;
    }
    std::shared_ptr<DCComposeViewController> presentTopic() {
        auto composer = std::make_shared<DCComposeViewController>();
        // The company key and the controller underneath are set before the composer is presented.
        // The key ends up in the address and in the form of the post; the new topic's page is
        // pushed on the controller underneath.
        composer->setCompanyKey("Folivo");
        composer->setUnderneathNavigationController(underneath);
        return present(composer);
    }
    // The page may be null, in which case there is no page to rebuild after the post. A topic id
    // of 0 counts as not set.
    std::shared_ptr<DCComposeReplyViewController> presentReply(int topic, std::shared_ptr<DCTopicViewController> page) {
        auto composer = std::make_shared<DCComposeReplyViewController>();
        composer->setTopicId(topic);
        composer->setUnderneathTopicViewController(std::move(page));
        return present(composer);
    }
    // As for a reply, with the id of the reply commented on; there, too, 0 counts as not set.
    std::shared_ptr<DCComposeCommentViewController> presentComment(int topic, int reply,
                                                                    std::shared_ptr<DCTopicViewController> page) {
        auto composer = std::make_shared<DCComposeCommentViewController>();
        composer->setTopicId(topic);
        composer->setReplyId(reply);
        composer->setUnderneathTopicViewController(std::move(page));
        return present(composer);
    }
    // A new topic with the title "T", the description "D" and a photo chosen in the picker.
    std::shared_ptr<DCComposeViewController> topicWithPhoto() {
        // Goes through the tabs in the order a user would, since each field is shown only on its
        // own tab. A file can be chosen only once the picker has appeared, hence the wait before
        // chooseFile().
        auto composer = presentTopic();
        type(*composer->titleTextView, "T");
        composer->bodyTabAction();
        type(*composer->bodyTextView, "D");
        composer->photoTabAction();
        composer->choosePhoto();
        EXPECT_TRUE(pickerShown(*composer));
        EXPECT_TRUE(composer->imagePickerController->chooseFile(picture));
        return composer;
    }
    // The host records the request but doesn't answer it, which leaves the composer in the middle
    // of its upload or post for as long as a test needs.
    static RecordedReply stalled() {
        RecordedReply reply;
        reply.stall = true;
        return reply;
    }
    // The modal controller here is the wrapper that present() puts around the composer, so null
    // means that the composer has closed.
    bool composerShown() const { return underneath->modalViewController() != nullptr; }
    static bool pickerShown(DCPhotoComposer& composer) {
        return core::runMainLoopUntil([&] { return composer.imagePickerController->isAppearing(); }, 10) &&
               testsupport::waitUntilIdle();
    }
    // Null when no alert came within 20 s, so callers assert on the result before using it. Of
    // several alerts it gives the last in the list.
    static std::shared_ptr<ui::AlertView> waitForAlert() {
        core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 20);
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? nullptr : alerts.back();
    }
    static void click(const std::shared_ptr<ui::AlertView>& alert, int index) {
        // Clicks the real button widget, so the alert goes through the same steps as under a
        // user's hand, its fading included.
        g_signal_emit_by_name(alert->buttonWidgetAtIndex(index), "clicked");
        // The answer is told once the alert has faded out and left the window.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !alert->isVisible() && !alert->superview(); }, 10));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    // Goes in as keystrokes do, so the field reports the change and the composer saves the draft.
    // It adds to what is there: "!" typed after "Shared words" gives "Shared words!".
    static void type(ui::TextView& field, const std::string& text) {
        field.becomeFirstResponder();
        field.insertTextAsTyped(text);
    }

    testsupport::TempDir temp;
    // The same object as presenter, kept under its real type. The static cast holds because the
    // constructor itself makes the navigation controller it passes on.
    std::shared_ptr<ui::NavigationController> underneath;
    std::string picture;
};

TEST_F(ComposersTest, ANewTopicWithNothingTypedIsAQuestionAndIncomplete) {
    auto composer = presentTopic();
    EXPECT_EQ(composer->style(), "question");
    EXPECT_EQ(composer->currentTab(), DCComposeViewController::Tab::Type);
    EXPECT_TRUE(composer->takePhotoButton->isHidden()) << "there is no camera";
    EXPECT_TRUE(savePicture("feedback-compose-topic.png"));
    composer->post();
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Post is Incomplete");
    // Each missing part adds its own sentence and two spaces, which is why the message ends in two
    // spaces as well.
    EXPECT_EQ(alert->message(), "Title is blank.  Description is blank.  ");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Dismiss");
    EXPECT_TRUE(composer->uploadingView()->isHidden());
    click(alert, 0);
    EXPECT_TRUE(composer->titleTextView->isFirstResponder()) << "the style tab's field takes the keyboard again";
    // The check for completeness comes before any request, so the host must have heard nothing.
    EXPECT_TRUE(rest.requests().empty());
}

TEST_F(ComposersTest, ATopicPostsItsSignedFormAndOpensTheNewTopic) {
    struct Case {
        const char* reply;
        const char* title;
    };
    // The second reply leaves out reply_count, which must count as 0 in the page's title and not
    // stop the page from opening.
    for (const Case& c : {Case{R"({"id":99,"subject":"T","reply_count":2,"style":"idea"})", "2 Replies"},
                          Case{R"({"id":99,"subject":"T"})", "0 Replies"}}) {
        SCOPED_TRACE(c.reply);
        const std::string body = c.reply;
        rest.setHandler([body](const RecordedRequest&) { return RecordedReply{200, "text/x-json", body}; });
        // The host keeps its requests over both rounds, so each round counts from where it began.
        const std::size_t before = rest.requests().size();
        auto composer = presentTopic();
        type(*composer->titleTextView, "T");
        composer->bodyTabAction();
        type(*composer->bodyTextView, "D");
        composer->tagsTabAction();
        type(*composer->tagsTextView, "x y");
        composer->typeTabAction();
        // A new topic starts as a question, so "idea" in the draft and in the form shows that the
        // button was heard.
        composer->ideaTypeButton();
        // Every change is saved as it is typed.
        EXPECT_EQ(storedString("autosavedTitle"), "T");
        EXPECT_EQ(storedString("autosavedBody"), "D");
        EXPECT_EQ(storedString("autosavedTags"), "x y");
        EXPECT_EQ(storedString("autosavedStyle"), "idea");
        composer->post();
        // Checked before the main loop runs again: the cover and the disabled Post button must be
        // there as soon as post() returns, or a second press could send the topic twice.
        EXPECT_FALSE(composer->uploadingView()->isHidden());
        EXPECT_FALSE(composer->postItem()->isEnabled());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 20)) << "the composer closes";
        auto requests = rest.requests();
        ASSERT_EQ(requests.size(), before + 1);
        // Refers into the local copy of the requests, so it stays good whatever the host records
        // later.
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/companies/Folivo/topics");
        EXPECT_EQ(r.header("Accept"), "text/x-json");
        EXPECT_EQ(oauthItem(r, "oauth_signature_method"), "PLAINTEXT");
        // With PLAINTEXT the signature is simply the consumer secret and the token secret joined
        // by "&", so it can be written out here.
        EXPECT_EQ(oauthItem(r, "oauth_signature"), "cs&as");
        EXPECT_EQ(oauthItem(r, "oauth_token"), "at");
        // Compared as a whole: order of fields, brackets encoded as %5B and %5D, and the space in
        // the tags as %20 and not as "+".
        EXPECT_EQ(r.body,
                  "topic%5Bcompany_domain%5D=Folivo&topic%5Bstyle%5D=idea&topic%5Bsubject%5D=T&"
                  "topic%5Badditional_detail%5D=D&topic%5Bkeywords%5D=x%20y");
        auto page = std::dynamic_pointer_cast<DCTopicViewController>(underneath->topViewController());
        ASSERT_TRUE(page) << "a topic page is pushed under the composer";
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->topicDictionary()["id"], core::Value(99.0));
        // A topic that went out leaves no draft: the keys read back as empty text.
        for (const char* key : kKeys) EXPECT_EQ(storedString(key), "") << key;
        // Takes the pushed page away, so the next round starts from the root page and can't find
        // this round's page on top.
        underneath->popToRootViewControllerAnimated(false);
    }
}

TEST_F(ComposersTest, ARejectedPostGivesTheTextBack) {
    rest.setHandler([](const RecordedRequest&) { return RecordedReply{422, "text/x-json", "{}"}; });
    auto composer = presentTopic();
    type(*composer->titleTextView, "T");
    composer->bodyTabAction();
    type(*composer->bodyTextView, "D");
    // Capture starts before the post and ends once the alert is up, so the log line of the failure
    // falls in between.
    testing::internal::CaptureStderr();
    composer->post();
    auto alert = waitForAlert();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "An error occurred while attempting to upload the post.");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Dismiss");
    EXPECT_NE(log.find("Error posting topic."), std::string::npos) << log;
    EXPECT_TRUE(composer->uploadingView()->isHidden());
    EXPECT_TRUE(composer->postItem()->isEnabled());
    EXPECT_TRUE(composerShown());
    // The draft must outlive a failed post, or closing the composer now would lose the text.
    EXPECT_EQ(storedString("autosavedBody"), "D");
    click(alert, 0);
    EXPECT_TRUE(composer->bodyTextView->isFirstResponder()) << "the body tab's field takes the keyboard again";
}

TEST_F(ComposersTest, APhotoIsUploadedOnceAndLinkedInTheDescriptionSent) {
    // Two different addresses, so that the link below shows which goes where: full_image_url is
    // the link's target and image_url the picture shown.
    web.setHandler([](const RecordedRequest&) {
        return RecordedReply{200, "application/json",
                             R"({"image_url":"http://h/i.jpg","full_image_url":"http://h/f.jpg"})"};
    });
    // The upload succeeds and the post fails, which keeps the composer open with its photo, ready
    // for a second try.
    rest.setHandler([](const RecordedRequest&) { return RecordedReply{500, "text/x-json", "{}"}; });
    auto composer = topicWithPhoto();
    EXPECT_EQ(composer->imagePickerController->navigationBarStyle(), ui::BarStyle::Black);
    EXPECT_EQ(composer->imagePickerController->sourceType(), ui::ImagePickerControllerSourceType::PhotoLibrary);
    ASSERT_TRUE(composer->photoImageView->image());
    EXPECT_FALSE(composer->removePhotoButton->isHidden());
    EXPECT_TRUE(savePicture("feedback-compose-topic-photo.png"));

    composer->post();
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "An error occurred while attempting to upload the post.");
    click(alert, 0);

    auto uploads = web.requests();
    ASSERT_EQ(uploads.size(), 1u);
    const RecordedRequest& upload = uploads[0];
    EXPECT_EQ(upload.method, "POST");
    EXPECT_EQ(upload.path, "/inline_images/create");
    EXPECT_EQ(upload.header("Authorization"), "") << "the upload is not signed";
    EXPECT_EQ(upload.header("Content-Type"), "multipart/form-data; boundary=0xUhfyTfsFNjqOpaM");
    // What a multipart body holds before and after the picture: the boundary with two dashes in
    // front opens the part, and two more dashes behind it close the body.
    const std::string head =
        "--0xUhfyTfsFNjqOpaM\r\nContent-Disposition: form-data; name=\"image[uploaded_data]\"; "
        "filename=\"image.png\"\r\nContent-Type: image/png\r\n\r\n";
    const std::string tail = "\r\n--0xUhfyTfsFNjqOpaM--\r\n";
    // Makes sure there are bytes between head and tail. Without it the length worked out below
    // could wrap around, or the two byte checks could read past the end.
    ASSERT_GT(upload.body.size(), head.size() + tail.size() + 2);
    EXPECT_EQ(upload.body.substr(0, head.size()), head);
    EXPECT_EQ(upload.body.substr(upload.body.size() - tail.size()), tail);
    // What is left when head and tail are cut off, that is, the picture's own bytes.
    const std::string jpeg = upload.body.substr(head.size(), upload.body.size() - head.size() - tail.size());
    // 0xFF 0xD8 opens a JPEG stream. The file chosen was a PNG, so the photo was encoded anew for
    // the upload.
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    // Builds the body again from the picture cut out above and compares all of it, which ties the
    // uploader's public helper to what really went over the wire. The temporary vector lives to
    // the end of the statement, so its data() is good while the string copies it.
    EXPECT_EQ(upload.body, std::string(reinterpret_cast<const char*>(DCImageUploader::multipartBody(
                                                                        std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()))
                                                                        .data()),
                                       upload.body.size()));
    EXPECT_EQ(composer->bodyTextView->text(), "D") << "the markup goes only into the text sent";
    EXPECT_EQ(storedString("autosavedBody"), "D");

    // The second try posts again without a second upload, with one link.
    rest.setHandler([](const RecordedRequest&) { return RecordedReply{500, "text/x-json", "{}"}; });
    composer->post();
    alert = waitForAlert();
    ASSERT_TRUE(alert);
    click(alert, 0);
    // Still one upload: the addresses from the first try were kept with the photo and used again.
    EXPECT_EQ(web.requests().size(), 1u);
    auto posts = rest.requests();
    ASSERT_EQ(posts.size(), 2u);
    // Encoded, this is the "D" typed, two line breaks, and a link to f.jpg around the picture
    // i.jpg. The search below adds a "&" right behind it, so a second link added on the second try
    // would not match.
    const std::string link = "D%3Cbr%3E%3Cbr%3E%3Ca%20href%3D%22http%3A%2F%2Fh%2Ff.jpg%22%3E%3Cimg%20src%3D%22http%3A%2F%2Fh%2Fi.jpg%22%20alt%3D%22%22%20%2F%3E%3C%2Fa%3E";
    for (const auto& post : posts) EXPECT_NE(post.body.find("topic%5Badditional_detail%5D=" + link + "&"), std::string::npos) << post.body;
    EXPECT_EQ(composer->bodyTextView->text(), "D");
    EXPECT_TRUE(composer->photoImageView->image()) << "the photo stays";

    // A new photo is a new upload.
    composer->removePhoto();
    // Without a photo there is nothing to remove, so the button goes along with the picture.
    EXPECT_TRUE(composer->removePhotoButton->isHidden());
    EXPECT_FALSE(composer->photoImageView->image());
}

TEST_F(ComposersTest, AnUploadWithoutAnImageAddressPostsNothing) {
    // The upload itself succeeds with status 200, but the answer has no image_url. That has to
    // count as a failed upload, since there would be nothing to link to.
    web.setHandler([](const RecordedRequest&) { return RecordedReply{200, "application/json", R"({"id":1})"}; });
    auto composer = presentReply(42, nullptr);
    EXPECT_TRUE(composer->takePhotoButton->isHidden()) << "there is no camera";
    type(*composer->bodyTextView, "R");
    composer->photoTabAction();
    composer->choosePhoto();
    ASSERT_TRUE(pickerShown(*composer));
    ASSERT_TRUE(composer->imagePickerController->chooseFile(picture));
    composer->post();
    auto alert = waitForAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "An error occurred while attempting to upload the photo.");
    // The post waits for the photo, so a failed upload means that no reply goes out without its
    // picture.
    EXPECT_TRUE(rest.requests().empty());
    EXPECT_TRUE(composer->photoImageView->image()) << "the photo stays";
    EXPECT_TRUE(composer->uploadingView()->isHidden());
    EXPECT_TRUE(composer->postItem()->isEnabled());
}

TEST_F(ComposersTest, CancelStopsAnUploadOrAPostUnderWay) {
    web.setHandler([](const RecordedRequest&) { return stalled(); });
    auto composer = topicWithPhoto();
    composer->post();
    // Cancelling only after the host has seen the request makes sure that a transfer under way is
    // stopped, and not one yet to start.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return web.requests().size() == 1; }, 20));
    EXPECT_TRUE(composer->isUploading());
    // "Posting..." darkens the screen below the bar while the photo goes out.
    ASSERT_FALSE(composer->uploadingView()->isHidden());
    EXPECT_TRUE(savePicture("feedback-compose-posting.png"));
    // A point of the window below the bar. The limit of 450 for the three channels together means
    // an average under 150 of 255; an uncovered white point would add up to 765.
    const testsupport::Pixel covered = testsupport::pixelAt(window->snapshotImage(), 384, 700);
    EXPECT_LT(covered.red + covered.green + covered.blue, 3 * 150) << testsupport::describe(covered);
    composer->cancel();
    EXPECT_FALSE(composer->isUploading());
    EXPECT_TRUE(composer->uploadingView()->isHidden());
    EXPECT_TRUE(composerShown());
    EXPECT_EQ(composer->bodyTextView->text(), "D");
    EXPECT_EQ(composer->titleTextView->text(), "T");

    // The same during the post: no callback follows, and Post works again.
    composer->removePhoto();
    rest.setHandler([](const RecordedRequest&) { return stalled(); });
    composer->post();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rest.requests().size() == 1; }, 20));
    EXPECT_TRUE(composer->isPosting());
    composer->cancel();
    EXPECT_FALSE(composer->isPosting());
    EXPECT_TRUE(composer->uploadingView()->isHidden());
    EXPECT_TRUE(composer->postItem()->isEnabled());
    // What the cancel would set off comes through the loop.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    // A callback from the cancelled post would have shown its error alert by now.
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_TRUE(composerShown());
    rest.setHandler([](const RecordedRequest&) { return RecordedReply{200, "text/x-json", R"({"id":5})"}; });
    composer->post();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 20));
    // The cancelled post and the one that went through; the cancelled one was not sent again.
    EXPECT_EQ(rest.requests().size(), 2u);
}

TEST_F(ComposersTest, CancelAsksAboutSavedText) {
    // One way of leaving the composer: what the draft holds before, which button is pressed, and
    // what has to be left of the title.
    struct Case {
        const char* name;
        bool typed;           // "T" typed as the title
        bool allEmpty;        // the four keys hold ""
        const char* button;   // the sheet's button pressed; null: no sheet expected
        bool closes;
        const char* savedTitle;
    };
    // An absent key and an empty one differ: "(none)" stands for a key that isn't there. With the
    // keys absent the composer asks even though nothing was typed, and saving leaves the title
    // absent; with all four empty it closes without asking. "Don't Save" empties the title's key
    // and doesn't remove it.
    const Case cases[] = {
        {"don't save", true, false, "Don't Save", true, ""},
        {"save", true, false, "Save", true, "T"},
        {"cancel", true, false, "Cancel", false, "T"},
        {"never saved", false, false, "Save", true, "(none)"},
        {"all empty", false, true, nullptr, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = core::UserDefaults::standard();
        // Each round sets the draft up before the composer is presented, because that is when the
        // composer reads it.
        for (const char* key : kKeys) {
            if (c.allEmpty)
                defaults.setObject(core::Value(""), key);
            else
                defaults.removeObject(key);
        }
        // The style is chosen again on appearing; a never-saved case keeps the text keys absent.
        auto composer = presentTopic();
        if (c.typed) type(*composer->titleTextView, "T");
        composer->cancel();
        std::shared_ptr<ui::ActionSheet> clicked;
        auto sheets = ui::ActionSheet::visibleSheets();
        if (!c.button) {
            // With an empty draft there is nothing to ask about, and cancel() closes the composer
            // directly.
            EXPECT_TRUE(sheets.empty());
        } else {
            ASSERT_EQ(sheets.size(), 1u);
            auto sheet = sheets[0];
            EXPECT_EQ(sheet->title(), "Do you want to save the text you've typed?");
            ASSERT_EQ(sheet->numberOfButtons(), 3);
            EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Don't Save");
            EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
            // The button is found by its title, so the test doesn't depend on the order of the
            // buttons; -1 is left if there is none with that title.
            int index = -1;
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                if (sheet->buttonTitleAtIndex(i) == c.button) index = i;
            ASSERT_GE(index, 0);
            g_signal_emit_by_name(sheet->buttonWidgetAtIndex(index), "clicked");
            // Kept for the wait below; it stays null in a round that expects no sheet.
            clicked = sheet;
        }
        if (c.closes)
            EXPECT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 10));
        else {
            // The sheet tells its answer once it has faded out and left the window.
            ASSERT_TRUE(core::runMainLoopUntil([&] { return !clicked || !clicked->superview(); }, 10));
            ASSERT_TRUE(testsupport::waitUntilIdle());
            EXPECT_TRUE(composerShown());
        }
        // After "Cancel" the title is still stored, as it was saved while it was typed and the
        // question changed nothing.
        EXPECT_EQ(storedString("autosavedTitle"), c.savedTitle);
        // Only the "Cancel" round still has its composer here. It is taken down so that the next
        // round can present its own.
        if (composerShown()) underneath->dismissModalViewControllerAnimated(false);
        core::runMainLoopUntil([&] { return !composerShown(); }, 10);
    }
}

TEST_F(ComposersTest, TextTypedAsAReplyIsTheNextTopicsDescription) {
    auto reply = presentReply(42, nullptr);
    type(*reply->bodyTextView, "Shared words");
    // Dismissed from outside and not through cancel(), so no question comes up and the draft stays
    // as typed.
    underneath->dismissModalViewControllerAnimated(false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 10));
    auto topic = presentTopic();
    EXPECT_EQ(topic->bodyTextView->text(), "Shared words");
    EXPECT_EQ(storedString("autosavedBody"), "Shared words");
    // And back: the topic's description is the next comment's text.
    topic->bodyTabAction();
    // The field already holds the shared text, so this adds to it, and the comment below must show
    // both parts.
    type(*topic->bodyTextView, "!");
    underneath->dismissModalViewControllerAnimated(false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 10));
    auto comment = presentComment(42, 12, nullptr);
    EXPECT_EQ(comment->bodyTextView->text(), "Shared words!");
}

TEST_F(ComposersTest, TheTabsShowHideAndFocusTheirFields) {
    auto c = presentTopic();
    type(*c->titleTextView, "T");  // a title: its hint goes
    // One tab: the action that selects it, the views that must show and hide, and the field that
    // has the keyboard; null means that none of the three has it.
    struct Row {
        void (DCComposeViewController::*action)();
        const char* name;
        std::vector<ui::View*> shown;
        std::vector<ui::View*> hidden;
        ui::TextView* focused;
    };
    // Plain pointers into the composer's views, good as long as c is held. The five belong
    // together: they all show on the style tab and are hidden on the others.
    std::vector<ui::View*> styles = {c->typeImageView.get(), c->questionTypeButtonView.get(),
                                     c->ideaTypeButtonView.get(), c->problemTypeButtonView.get(),
                                     c->praiseTypeButtonView.get()};
    // Takes its list by value, so each row gets its own longer copy and styles stays as it is.
    auto with = [](std::vector<ui::View*> a, std::initializer_list<ui::View*> b) {
        a.insert(a.end(), b);
        return a;
    };
    // The order matters: the composer opens on the style tab, so beginning with the body and
    // ending with the style makes every row a real change of tab. The title's hint is among the
    // hidden views throughout, because a title has been typed.
    const std::vector<Row> rows = {
        {&DCComposeViewController::bodyTabAction, "body", {c->bodyTextView.get(), c->bodyLabel.get()},
         with(styles, {c->titleTextView.get(), c->photoImageView.get(), c->tagsTextView.get(), c->titleLabel.get(),
                       c->tagsLabel.get()}),
         c->bodyTextView.get()},
        {&DCComposeViewController::photoTabAction, "photo", {c->photoImageView.get()},
         with(styles, {c->titleTextView.get(), c->bodyTextView.get(), c->tagsTextView.get(), c->titleLabel.get(),
                       c->bodyLabel.get(), c->tagsLabel.get()}),
         nullptr},
        {&DCComposeViewController::tagsTabAction, "tags", {c->tagsTextView.get(), c->tagsLabel.get()},
         with(styles, {c->titleTextView.get(), c->bodyTextView.get(), c->photoImageView.get(), c->titleLabel.get(),
                       c->bodyLabel.get()}),
         c->tagsTextView.get()},
        {&DCComposeViewController::typeTabAction, "style", with(styles, {c->titleTextView.get()}),
         {c->bodyTextView.get(), c->photoImageView.get(), c->tagsTextView.get(), c->bodyLabel.get(),
          c->tagsLabel.get(), c->titleLabel.get()},
         c->titleTextView.get()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ((*c).*row.action)();
        for (ui::View* v : row.shown) EXPECT_FALSE(v->isHidden());
        for (ui::View* v : row.hidden) EXPECT_TRUE(v->isHidden());
        // Checks all three fields each time, so a field that keeps the keyboard after its tab has
        // gone is noticed as well as one that fails to get it.
        for (ui::TextView* field : {c->titleTextView.get(), c->bodyTextView.get(), c->tagsTextView.get()})
            EXPECT_EQ(field->isFirstResponder(), field == row.focused);
    }
    // The style tab's hint shows while the title is empty.
    c->titleTextView->setText("");
    // Called by hand, as the field would call it after a user's edit, since the text was set from
    // code here.
    c->textViewDidChange(*c->titleTextView);
    EXPECT_FALSE(c->titleLabel->isHidden());
    // The tab image follows the tab.
    c->tagsTabAction();
    // Compares only with an empty image: the tab must have some picture, whichever it is.
    EXPECT_FALSE(c->tabImageView->image().sameAs(gfx::Image()));

    // The reply composer's two tabs.
    underneath->dismissModalViewControllerAnimated(false);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 10));
    auto r = presentReply(42, nullptr);
    EXPECT_TRUE(savePicture("feedback-compose-reply.png"));
    EXPECT_TRUE(r->bodyTextView->isFirstResponder());
    r->photoTabAction();
    EXPECT_TRUE(r->bodyTextView->isHidden());
    EXPECT_FALSE(r->photoImageView->isHidden());
    // The field must give the keyboard up when it is hidden, or keys would still go into text that
    // can't be seen.
    EXPECT_FALSE(r->bodyTextView->isFirstResponder());
    r->bodyTabAction();
    EXPECT_FALSE(r->bodyTextView->isHidden());
    EXPECT_TRUE(r->photoImageView->isHidden());
    EXPECT_TRUE(r->bodyTextView->isFirstResponder());
}

TEST_F(ComposersTest, RepliesAndCommentsPostTheirFieldsAndRebuildThePage) {
    // Answers with 201 and not 200: a reply that was created has to count as a success too.
    rest.setHandler([](const RecordedRequest&) { return RecordedReply{201, "text/x-json", R"({"id":3})"}; });
    struct Case {
        const char* name;
        int replyId;  // 0: a reply, else a comment on that reply
        const char* body;
    };
    // Both go to the same address, the topic's replies. A comment differs only in the parent_id
    // field, which names the reply it belongs to.
    for (const Case& c : {Case{"reply", 0, "reply%5Bcontent%5D=Nice%20one"},
                          Case{"comment", 12, "reply%5Bcontent%5D=Nice%20one&reply%5Bparent_id%5D=12"}}) {
        SCOPED_TRACE(c.name);
        auto page = std::make_shared<CountingTopicPage>();
        // The two composers keep their fields in their own types, so the steps they share go
        // through this pointer and the common base below. The composer owns the field.
        ui::TextView* field = nullptr;
        std::shared_ptr<DCComposer> composer;
        if (c.replyId == 0) {
            auto reply = presentReply(42, page);
            field = reply->bodyTextView.get();
            composer = reply;
        } else {
            auto comment = presentComment(42, c.replyId, page);
            EXPECT_TRUE(comment->bodyTextView->isFirstResponder());
            EXPECT_TRUE(savePicture("feedback-compose-comment.png"));
            field = comment->bodyTextView.get();
            composer = comment;
        }
        type(*field, "Nice one");
        EXPECT_EQ(storedString("autosavedBody"), "Nice one");
        const std::size_t before = rest.requests().size();
        composer->post();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 20));
        auto requests = rest.requests();
        ASSERT_EQ(requests.size(), before + 1);
        EXPECT_EQ(requests.back().path, "/topics/42/replies");
        EXPECT_EQ(requests.back().body, c.body);
        EXPECT_EQ(oauthItem(requests.back(), "oauth_signature_method"), "PLAINTEXT");
        EXPECT_EQ(requests.back().header("Accept"), "text/x-json");
        // Exactly one: the page was not shown by the test, so this is the composer's rebuild, and
        // it happened once.
        EXPECT_EQ(page->appearances, 1) << "the page under the composer is rebuilt";
        EXPECT_EQ(storedString("autosavedBody"), "");
    }
}

TEST_F(ComposersTest, IncompleteRepliesAndCommentsSayWhatIsMissing) {
    struct Case {
        int topic;
        int reply;  // -1: the reply composer
        const char* message;
    };
    // An id of 0 is one that isn't set. The sentences come in a fixed order, topic, reply, text,
    // and the text is called "Reply" or "Comment" after the composer.
    for (const Case& c : {Case{0, -1, "Topic is not set.  Reply is blank.  "},
                          Case{42, 0, "Reply is not set.  Comment is blank.  "},
                          Case{0, 0, "Topic is not set.  Reply is not set.  Comment is blank.  "}}) {
        SCOPED_TRACE(c.message);
        std::shared_ptr<DCComposer> composer;
        if (c.reply < 0)
            composer = presentReply(c.topic, nullptr);
        else
            composer = presentComment(c.topic, c.reply, nullptr);
        composer->post();
        auto alert = waitForAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), "Post is Incomplete");
        EXPECT_EQ(alert->message(), c.message);
        click(alert, 0);
        // Nothing was typed and no answer is needed, so the composer is taken down directly to
        // make room for the next round.
        underneath->dismissModalViewControllerAnimated(false);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !composerShown(); }, 10));
    }
    EXPECT_TRUE(rest.requests().empty());
}

TEST_F(ComposersTest, TheUploaderSaysErrorOnEveryFailure) {
    // Keeps all that the uploader tells it, so that a second answer would be noticed as well as a
    // wrong one.
    struct Delegate : DCImageUploaderDelegate {
        void imageUploadDidFinishWithResponseString(const std::string& text) override { answers.push_back(text); }
        void imageUploadDidUpdateProgress(double fraction) override { progress.push_back(fraction); }
        std::vector<std::string> answers;
        std::vector<double> progress;
    };
    const gfx::Image photo = gfx::Image::fromFile(picture);
    // A reply with text is handed on as it is, without a look at what it says. An empty body is an
    // error even with status 200, and so is a host that can't be reached.
    struct Case {
        const char* name;
        std::string address;
        RecordedReply reply;
        const char* answer;
    };
    const Case cases[] = {
        {"a reply", web.base(), RecordedReply{200, "application/json", R"({"image_url":"u"})"}, R"({"image_url":"u"})"},
        {"an empty reply", web.base(), RecordedReply{200, "application/json", ""}, "error"},
        {"a closed port", "http://127.0.0.1:9", RecordedReply{}, "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The uploader takes the web host's address from the user defaults, so it must be there
        // before uploadImage().
        core::UserDefaults::standard().setObject(core::Value(c.address), GSModelController::WebAddressKey);
        const RecordedReply reply = c.reply;
        web.setHandler([reply](const RecordedRequest&) { return reply; });
        // Declared before the uploader and so destroyed after it, which keeps the pointer given to
        // uploadImage() good for the uploader's whole life.
        Delegate delegate;
        DCImageUploader uploader;
        uploader.uploadImage(photo, &delegate);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !delegate.answers.empty(); }, 20));
        // Compares the whole list, so exactly one answer is allowed per upload.
        EXPECT_EQ(delegate.answers, std::vector<std::string>{c.answer});
        for (double fraction : delegate.progress) EXPECT_TRUE(fraction >= 0 && fraction <= 1) << fraction;
    }
    // Cancelled, it says nothing.
    core::UserDefaults::standard().setObject(core::Value(web.base()), GSModelController::WebAddressKey);
    Delegate delegate;
    DCImageUploader uploader;
    uploader.uploadImage(photo, &delegate);
    uploader.cancel();
    // By the time this later request is answered, an answer to the cancelled upload would have
    // come too.
    ASSERT_TRUE(testsupport::answeredAfter(web.url("/after-the-cancel")));
    EXPECT_TRUE(delegate.answers.empty());
}

// Through the community's own screens: its compose button opens the topic composer, and the
// new topic opens on the community's list.
class ComposersInTheCommunity : public ::testing::Test, public communitytest::CommunityFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        // Done before the community is opened, so that its compose button has a composer to open.
        DCComposer::registerComposers();
        for (const char* key : kKeys) core::UserDefaults::standard().removeObject(key);
    }
    void TearDown() override {
        for (const char* key : kKeys) core::UserDefaults::standard().removeObject(key);
    }
    // The screen shown over everything now.
    ui::ViewController* topmost() const {
        ui::ViewController* shown = presenter.get();
        while (shown && shown->modalViewController()) shown = shown->modalViewController().get();
        return shown;
    }
};

TEST_F(ComposersInTheCommunity, ComposeOpensTheTopicComposerAndTheNewTopicOpensInTheCommunity) {
    // One host serves both: the POST gets the new topic, and any other request gets a list of
    // three topics with no further page.
    rest.setHandler([](const RecordedRequest& r) {
        if (r.method == "POST")
            return RecordedReply{200, "text/x-json", R"({"id":99,"subject":"T","reply_count":2})"};
        return RecordedReply{200, "application/json", communitytest::topicsReply(1, 3, 3)};
    });
    signIn();
    open();
    ASSERT_TRUE(waitForRows(3));
    root->composeAction();
    std::shared_ptr<DCComposeViewController> composer;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            // Looked up afresh on each pass, because the topmost screen changes while the composer
            // is coming up. Until then the cast or the composer is null, and the "&&" stops before
            // either is used.
            auto* wrapper = dynamic_cast<ui::NavigationController*>(topmost());
            composer = wrapper ? std::dynamic_pointer_cast<DCComposeViewController>(wrapper->topViewController())
                               : nullptr;
            return composer && composer->isAppearing() && wrapper->isNavigationBarHidden();
        },
        10));
    EXPECT_EQ(composer->companyKey(), "Folivo");
    // The composer must get the community's own navigation controller, since that is where the new
    // topic's page is pushed.
    EXPECT_EQ(composer->underneathNavigationController(), root->theNavigationController());
    savePicture("feedback-compose-in-community.png");
    composer->titleTextView->insertTextAsTyped("T");
    composer->bodyTabAction();
    composer->bodyTextView->insertTextAsTyped("D");
    composer->post();
    // The root on top again means that the wrapper has gone and that nothing else, such as an
    // error alert's screen, was presented in its place.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return topmost() == root.get(); }, 20)) << "the composer closes";
    auto page = std::dynamic_pointer_cast<DCTopicViewController>(root->theNavigationController()->topViewController());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->title(), "2 Replies");
}

}  // namespace
