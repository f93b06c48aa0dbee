// A held press on the real reading screen: on a passage of an EPUB page it opens the passage
// panel (Define, Annotate, Share) at the held point, on a picture the picture panel (zoomable,
// with Copy). The book is a small EPUB imported into a library in a temporary folder and read
// on the EPUB page view; the press goes in through the gesture surface's pointer input, and
// once as real X events.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "Artifacts.h"
#include "EPUBTestBook.h"
#include "FVAnnotation.h"
#include "FVBookController.h"
#include "FVBookScreenView.h"
#include "FVContentSelectionMagnifyingView.h"
#include "FVContentSelectionView.h"
#include "FVEPUBBookView.h"
#include "FVEditAnnotationController.h"
#include "FVFacebookStatusComposerController.h"
#include "FVShareTextHelper.h"
#include "FVShareTextMailComposerController.h"
#include "FVWebBrowserController.h"
#include "FVGestureView.h"
#include "FVImageDetailView.h"
#include "FVLibrary.h"
#include "FVTextDetailView.h"
#include "FVTextView.h"
#include "FVViewControllerAdditions.h"
#include "FVWordDictionary.h"
#include "FVWordDictionaryController.h"
#include "FVZoomableImageView.h"
#include "FolivoDefaults.h"
#include "LoopbackServer.h"
#include "MailStandIn.h"
#include "PictureSupport.h"
#include "ReaderOpening.h"
#include "RealInput.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextView.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("HeldPressPanels");

namespace fs = std::filesystem;

const char* const kChapter =
    "<p id=\"words\">Call me Ishmael. Some years ago, never mind how long precisely, having little or no money in "
    "my purse, I thought I would sail about a little and see the watery part of the world.</p>"
    "<p><img id=\"pic\" src=\"pic.png\" width=\"300\" height=\"150\" alt=\"\"/></p><p>After the picture.</p>"
    "<p id=\"gap\">port&#8195;&#8195;&#8195;starboard</p>";

class HeldPressPanels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        FolivoDefaults::sharedDefaults().setEnableTips(false);
        // The dictionary is never asked over the network here.
        net::Reachability::setReachableForTesting(false);
    }
    void TearDown() override {
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        for (auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        FVViewControllerAdditions::dismissAllPopovers();
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        net::Reachability::setReachableForTesting(std::nullopt);
        core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 2);
        run_.reset();
        // A phone profile set by a check is not left for the tests after it.
        ui::Device::resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
    }

    // The book with a passage and a 2000 x 1000 picture, read on the reading screen.
    bool openBook() {
        const std::string folder = dir_.file("held-book");
        epubtest::writeBook(folder, {{"one.xhtml", kChapter}});
        if (!testsupport::redBlueHalves(2000, 1000).writePNG(folder + "/OPS/pic.png")) return false;
        epubtest::packBook(folder, dir_.file("held.epub"));
        run_ = std::make_unique<SimulatedRun>();
        run_->settle();
        reader_ = readertest::openBook(*run_, dir_.file("held.epub"));
        return reader_ != nullptr;
    }
    bool rendered() { return readertest::waitForReader(*reader_); }
    FVEPUBBookView& page() { return dynamic_cast<FVEPUBBookView&>(*reader_->bookView()); }
    FVGestureView& surface() { return *reader_->outlets().gestureView; }

    // The centre of an element's client box, or of a word inside the element's text, on the
    // page: the gesture surface lies over the page view at the same place.
    std::optional<ui::Point> centreOf(const std::string& id, const std::string& word = "") {
        const std::string script =
            word.empty()
                ? "(function(){var e=document.getElementById('" + id +
                      "');if(!e)return '';var b=e.getBoundingClientRect();"
                      "return (b.left+b.width/2)+','+(b.top+b.height/2);})()"
                : "(function(){var n=document.getElementById('" + id + "').firstChild;var i=n.data.indexOf('" + word +
                      "');if(i<0)return '';var r=document.createRange();r.setStart(n,i);r.setEnd(n,i+" +
                      std::to_string(word.size()) +
                      ");var b=r.getBoundingClientRect();return (b.left+b.width/2)+','+(b.top+b.height/2);})()";
        std::string answer;
        core::runMainLoopUntil([&] { return (answer = page().js(script)).find(',') != std::string::npos; }, 10);
        const auto comma = answer.find(',');
        if (comma == std::string::npos) return std::nullopt;
        return ui::Point{std::stod(answer.substr(0, comma)), std::stod(answer.substr(comma + 1))};
    }

    // A press held on the page until the hold is taken, then let go, as the gesture surface's
    // pointer input delivers it.
    void holdAt(ui::Point at) {
        surface().pointerFeed().pointerPressed(at);
        ASSERT_TRUE(surface().fireHoldTimerForTesting());
        surface().pointerFeed().pointerReleased(at);
    }

    template <class Panel>
    std::shared_ptr<Panel> shownPanel() {
        return std::dynamic_pointer_cast<Panel>(reader_->detailView());
    }

    static void pressSegment(ui::SegmentedControl& control, int segment) {
        g_signal_emit_by_name(control.segmentWidget(segment), "clicked");
        if (control.selectedSegmentIndex() != segment) control.setSelectedSegmentIndex(segment);
    }

    static bool popoverShown() {
        const auto& popovers = FVViewControllerAdditions::allPopovers();
        return !popovers.empty() && popovers.back()->isPopoverVisible();
    }

    // A point on the blanks after a word of an element's text: their centre moved by a share
    // of their width (-0.5 their start, 0.5 their end).
    std::optional<ui::Point> blankAfter(const std::string& id, const std::string& word, int blanks, double share) {
        const std::string script = "(function(){var n=document.getElementById('" + id +
                                   "').firstChild;var i=n.data.indexOf('" + word +
                                   "');if(i<0)return '';i+=" + std::to_string(word.size()) +
                                   ";var r=document.createRange();r.setStart(n,i);r.setEnd(n,i+" +
                                   std::to_string(blanks) +
                                   ");var b=r.getBoundingClientRect();return (b.left+b.width*(0.5+(" +
                                   core::formatDouble(share, "%.3f") + ")))+','+(b.top+b.height/2);})()";
        std::string answer;
        core::runMainLoopUntil([&] { return (answer = page().js(script)).find(',') != std::string::npos; }, 10);
        const auto comma = answer.find(',');
        if (comma == std::string::npos) return std::nullopt;
        return ui::Point{std::stod(answer.substr(0, comma)), std::stod(answer.substr(comma + 1))};
    }

    // A real press held on the page at a point of the gesture surface, until the passage panel
    // has shown its text; the panel, or null.
    std::shared_ptr<FVTextDetailView> realHold(testsupport::RealInput& input, ui::Point at) {
        const ui::Rect inWindow = ui::PopoverController::rectInWindow(surface(), {at, {0, 0}});
        // Longer than the built-in half second hold.
        input.hold(inWindow.origin, 1.0);
        std::shared_ptr<FVTextDetailView> panel;
        core::runMainLoopUntil(
            [&] {
                panel = shownPanel<FVTextDetailView>();
                return panel && panel->textView->presentationAlpha() >= 1.0 && popoverShown();
            },
            10);
        return panel && panel->textView->presentationAlpha() >= 1.0 ? panel : nullptr;
    }
    static std::string selectedWord(FVTextDetailView& panel) {
        const core::Range r = panel.textView->selectedRange();
        if (r.location >= core::utf16Length(panel.text()) || r.length == 0) return "(nothing)";
        const std::size_t from = core::byteOffsetForUtf16(panel.text(), r.location);
        return panel.text().substr(from, core::byteOffsetForUtf16(panel.text(), r.location + r.length) - from);
    }
    // The "Share With:" sheet's button with this title, clicked.
    static bool pressSheetButton(const std::string& title) {
        core::runMainLoopUntil([] { return !ui::ActionSheet::visibleSheets().empty(); }, 5);
        for (auto& sheet : ui::ActionSheet::visibleSheets())
            for (int i = 0; i < sheet->numberOfButtons(); ++i)
                if (sheet->buttonTitleAtIndex(i) == title) {
                    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(i), "clicked");
                    return true;
                }
        return false;
    }
    // The screen the reader presented, or the top of its navigation controller.
    template <class Screen>
    std::shared_ptr<Screen> presentedScreen() {
        auto shown = reader_->presentedController();
        if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shown)) shown = nav->topViewController();
        return std::dynamic_pointer_cast<Screen>(shown);
    }

    testsupport::TempDir dir_;
    std::unique_ptr<SimulatedRun> run_;
    std::shared_ptr<FVBookController> reader_;
};

TEST(HeldPressWords, DefineLooksUpTheWordWithoutBlanksOrPunctuation) {
    const std::pair<std::string, std::string> cases[] = {
        {"  whale, ", "whale"},        {"\u201cAhab!\u201d", "Ahab"}, {"&nbsp;sea&hellip;", "sea"},
        {" , ; ", ""},                 {"&amp;", ""},                 {"don't", "don't"},
        {"\xff\xfe broken", ""},       {"", ""},
    };
    for (const auto& [passage, word] : cases) EXPECT_EQ(word, FVBookController::wordToDefine(passage)) << passage;
}

TEST_F(HeldPressPanels, HeldPassageOpensThePassagePanelWithDefineAnnotateAndShare) {
    ASSERT_TRUE(openBook());
    const auto at = centreOf("words", "sail");
    ASSERT_TRUE(at);
    holdAt(*at);

    auto panel = shownPanel<FVTextDetailView>();
    ASSERT_TRUE(panel) << "the passage panel opens on a held passage";
    EXPECT_FALSE(reader_->controlsVisible()) << "the controls make way";
    ASSERT_TRUE(core::runMainLoopUntil(popoverShown, 5)) << "in a popover at the held point";
    EXPECT_EQ(1, panel->orientation());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
    EXPECT_EQ("sail", panel->text().substr(core::byteOffsetForUtf16(panel->text(), panel->textView->selectedRange().location), 4));
    EXPECT_NE(std::string::npos, panel->text().find("I thought I would sail about"));
    auto& menu = ui::MenuController::sharedMenuController();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 5)) << "its menu, once it is shown";
    // The controls' fade has ended and closed nothing shown after it began.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader_->outlets().topBarView->isHidden(); }, 5));
    EXPECT_EQ(panel, shownPanel<FVTextDetailView>());
    EXPECT_TRUE(popoverShown());
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(testsupport::artifactPath("reader-held-passage-panel.png")));

    {
        SCOPED_TRACE("Define");
        pressSegment(*panel->textControl, FVTextDetailView::Define);
        auto dictionary = std::dynamic_pointer_cast<FVWordDictionaryController>(reader_->presentedController());
        ASSERT_TRUE(dictionary) << "the dictionary at the held point";
        EXPECT_EQ("sail", dictionary->dictionary().word());
        EXPECT_FALSE(reader_->detailView()) << "in the passage panel's place";
        reader_->dismissViewControllerAction();
    }
    {
        SCOPED_TRACE("Share");
        holdAt(*at);
        panel = shownPanel<FVTextDetailView>();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
        pressSegment(*panel->textControl, FVTextDetailView::Share);
        ASSERT_TRUE(reader_->shareSheet()) << "the share sheet";
        reader_->shareSheet()->dismissWithClickedButtonIndex(reader_->shareSheet()->cancelButtonIndex(), false);
        reader_->dismissDetailViewAction();
        EXPECT_FALSE(reader_->detailView());
        EXPECT_TRUE(core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 5));
    }
    {
        SCOPED_TRACE("Annotate");
        holdAt(*at);
        panel = shownPanel<FVTextDetailView>();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
        pressSegment(*panel->textControl, FVTextDetailView::Annotate);
        auto editor = std::dynamic_pointer_cast<FVEditAnnotationController>(reader_->presentedController());
        ASSERT_TRUE(editor) << "the note editor of a new highlight";
        EXPECT_EQ("Add Annotation", editor->title());
        EXPECT_EQ("\"sail\"", editor->note());
        EXPECT_FALSE(reader_->detailView());
        editor->saveAction();
        const auto notes = FVLibrary::sharedLibrary()->annotationsInBook(*reader_->book());
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ("\"sail\"", notes[0]->note());
        EXPECT_TRUE(core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 5));
        // The word is marked on the page, and a held press there now opens its note.
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return page().highlight(false, *at, nullptr) == FVBookViewObjectAnnotation; }, 10));
        holdAt(*at);
        auto note = std::dynamic_pointer_cast<FVEditAnnotationController>(reader_->presentedController());
        ASSERT_TRUE(note);
        EXPECT_EQ("\"sail\"", note->note());
    }
}

TEST_F(HeldPressPanels, PassagePanelClosedBeforeItsContentCameGetsNothing) {
    ASSERT_TRUE(openBook());
    const auto at = centreOf("words", "years");
    ASSERT_TRUE(at);
    holdAt(*at);
    auto panel = shownPanel<FVTextDetailView>();
    ASSERT_TRUE(panel);
    reader_->dismissDetailViewAction();
    EXPECT_FALSE(reader_->detailView());
    core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 5);
    EXPECT_TRUE(panel->text().empty()) << "the closed panel was handed no passage";
    EXPECT_FALSE(panel->token().has_value());
}

TEST_F(HeldPressPanels, HeldPictureOpensThePicturePanelWithCopy) {
    ASSERT_TRUE(openBook());
    const auto at = centreOf("pic");
    ASSERT_TRUE(at);
    holdAt(*at);
    auto panel = shownPanel<FVImageDetailView>();
    ASSERT_TRUE(panel) << "the picture panel opens on a held picture";
    ASSERT_TRUE(core::runMainLoopUntil(popoverShown, 5));
    EXPECT_TRUE(panel->toolbar->items().empty()) << "no Make Cover nor Add to Photos on the desktop";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return static_cast<bool>(panel->image()); }, 5));
    EXPECT_EQ(1024, panel->image().width()) << "no larger than the reader's view is long";
    EXPECT_EQ(512, panel->image().height());
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 5));
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy}), menu.offeredActions());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->imageView->presentationAlpha() >= 1.0; }, 5));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader_->outlets().topBarView->isHidden(); }, 5));
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(testsupport::artifactPath("reader-held-picture-panel.png")));
    // The picture's left half is red, its right half blue.
    const auto left = testsupport::pixelAt(panel->image(), 100, 256);
    const auto right = testsupport::pixelAt(panel->image(), 900, 256);
    EXPECT_GT(left.red, 200);
    EXPECT_GT(right.blue, 200);
    g_signal_emit_by_name(menu.buttonWidget(ui::EditAction::Copy), "clicked");
    const gfx::Image copied = ui::Pasteboard::generalPasteboard().image();
    EXPECT_EQ(1024, copied.width());
    EXPECT_EQ(512, copied.height());
    // A click outside closes it.
    FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    EXPECT_FALSE(reader_->detailView());
}

TEST_F(HeldPressPanels, RealHeldPressFromTheXServerOpensThePassagePanel) {
    ASSERT_TRUE(openBook());
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    testsupport::RealInput input(*window);
    ASSERT_TRUE(input.available());
    const auto at = centreOf("words", "money");
    ASSERT_TRUE(at);
    const ui::Rect inWindow = ui::PopoverController::rectInWindow(surface(), {*at, {0, 0}});
    // Longer than the built-in half second hold.
    input.hold(inWindow.origin, 1.0);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return static_cast<bool>(shownPanel<FVTextDetailView>()); }, 5))
        << "a real held press opens the passage panel";
    auto panel = shownPanel<FVTextDetailView>();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
    EXPECT_EQ("money", panel->text().substr(core::byteOffsetForUtf16(panel->text(), panel->textView->selectedRange().location), 5));
    ASSERT_TRUE(core::runMainLoopUntil(popoverShown, 5));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader_->outlets().topBarView->isHidden(); }, 5));
    core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 2);
    EXPECT_TRUE(input.snapshotPNG(testsupport::artifactPath("reader-real-held-passage.png")));
    // A real click far from the popover closes it.
    ui::MenuController::sharedMenuController().setMenuVisible(false, false);
    const ui::Rect card = FVViewControllerAdditions::allPopovers().back()->rectInWindow(
        *FVViewControllerAdditions::allPopovers().back()->contentViewController()->view(),
        FVViewControllerAdditions::allPopovers().back()->contentViewController()->view()->bounds());
    const ui::Point outside{card.midX() < 384 ? 700.0 : 60.0, card.maxY() < 900 ? 980.0 : 40.0};
    input.click(outside);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader_->detailView(); }, 5)) << "a click outside closes it";
}

// One word selected by a real held press is the passage shared, by mail (what the mail
// program is handed), in the short message (its address) and on Facebook; and whatever
// closes the panel takes its edit menu with it.
TEST_F(HeldPressPanels, AWordHeldOnThePageIsThePassageSharedEveryWay) {
    testsupport::Server service;
    service.set("/home", {200, "text/html", "<html><body>Share page</body></html>"});
    for (const char* key : {"twitterShareAddress", "facebookRESTAddress", "facebookWebAddress"})
        core::UserDefaults::standard().setObject(core::Value(service.base()), key);
    testsupport::MailStandIn mailProgram(0);
    FVShareTextHelper::setCanSendMailForTesting(true);
    struct Restore {
        ~Restore() { FVShareTextHelper::setCanSendMailForTesting(std::nullopt); }
    } restore;
    ASSERT_TRUE(openBook());
    testsupport::RealInput input(*ui::Window::keyWindow());
    ASSERT_TRUE(input.available());
    const auto at = centreOf("words", "sail");
    ASSERT_TRUE(at);
    auto& menu = ui::MenuController::sharedMenuController();
    const std::string title = reader_->book()->title();
    for (const std::string mode : {"Mail", "Twitter", "Facebook"}) {
        SCOPED_TRACE(mode);
        auto panel = realHold(input, *at);
        ASSERT_TRUE(panel);
        ASSERT_EQ("sail", selectedWord(*panel));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 5)) << "Copy | Select All";
        pressSegment(*panel->textControl, FVTextDetailView::Share);
        ASSERT_TRUE(pressSheetButton(mode));
        std::string message;
        if (mode == "Mail") {
            auto mail = presentedScreen<FVShareTextMailComposerController>();
            ASSERT_TRUE(mail);
            mail->sendAction();
            ASSERT_TRUE(core::runMainLoopUntil([&] { return mailProgram.after("--body") != "(absent)"; }, 10));
            message = mailProgram.after("--body");
        } else if (mode == "Twitter") {
            auto browser = presentedScreen<FVWebBrowserController>();
            ASSERT_TRUE(browser && browser->url());
            const std::string address = browser->url()->absoluteString();
            EXPECT_EQ(0u, address.rfind(service.base() + "/home?status=", 0)) << address;
            gchar* status = g_uri_unescape_string(address.substr(address.find("status=") + 7).c_str(), nullptr);
            message = status ? status : "";
            g_free(status);
        } else {
            auto facebook = presentedScreen<FVFacebookStatusComposerController>();
            ASSERT_TRUE(facebook);
            message = facebook->message();
        }
        EXPECT_EQ(0u, message.rfind("Reading " + title, 0)) << message;
        EXPECT_EQ(": sail", message.substr(message.size() - std::min<std::size_t>(message.size(), 6))) << message;
        // The panel is gone, and its menu with it, whatever stands over the page now.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !menu.isMenuVisible(); }, 10)) << "no stray edit menu";
        reader_->dismissViewControllerAction();
        ASSERT_TRUE(core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 5));
    }
    EXPECT_EQ(title, mailProgram.after("--subject"));

    // Define closes the panel for the dictionary: its menu goes too, and so does the loupe of
    // a press still held on the panel's words.
    auto panel = realHold(input, *at);
    ASSERT_TRUE(panel);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 5));
    auto& selection = panel->textView->selectionView();
    const ui::Rect word = ui::PopoverController::rectInWindow(selection, selection.selectedItemRangeRect());
    input.press({word.midX(), word.midY()});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !selection.magnifyView().isHidden(); }, 5)) << "the loupe";
    pressSegment(*panel->textControl, FVTextDetailView::Define);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return presentedScreen<FVWordDictionaryController>() != nullptr; }, 5));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !menu.isMenuVisible(); }, 10)) << "no stray edit menu";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return selection.magnifyView().isHidden(); }, 10)) << "no stray loupe";
    input.release({word.midX(), word.midY()});
    EXPECT_TRUE(input.snapshotPNG(testsupport::artifactPath("reader-dictionary-after-define.png")));

    // Closed as a reader closes it, by a click beside it or by Escape, the dictionary leaves
    // the page ready: the very next held press on a word is the passage panel again, not a
    // tap that brings up the reader's controls.
    for (const std::string how : {"a click beside it", "Escape"}) {
        SCOPED_TRACE(how);
        auto dictionary = presentedScreen<FVWordDictionaryController>();
        ASSERT_TRUE(dictionary);
        ASSERT_TRUE(core::runMainLoopUntil(popoverShown, 5));
        // This run's dictionary is an online one with the network away: its alert is
        // answered first, with a real click on OK.
        ASSERT_TRUE(core::runMainLoopUntil([] { return !ui::AlertView::visibleAlerts().empty(); }, 10));
        {
            GtkWidget* ok = ui::AlertView::visibleAlerts().front()->buttonWidgetAtIndex(0);
            ASSERT_TRUE(ok);
            ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(ok) && gtk_widget_get_width(ok) > 0; }, 5));
            double x = 0, y = 0;
            ASSERT_TRUE(gtk_widget_translate_coordinates(ok, GTK_WIDGET(gtk_widget_get_root(ok)),
                                                         gtk_widget_get_width(ok) / 2.0, gtk_widget_get_height(ok) / 2.0,
                                                         &x, &y));
            input.click({x, y});
            ASSERT_TRUE(core::runMainLoopUntil([] { return ui::AlertView::visibleAlerts().empty(); }, 5));
        }
        if (how == "Escape") {
            input.key("Escape");
        } else {
            const ui::Rect card = ui::PopoverController::rectInWindow(*dictionary->view(), dictionary->view()->bounds());
            input.click({card.midX() < 384 ? 700.0 : 60.0, card.maxY() < 900 ? 980.0 : 40.0});
        }
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return !reader_->presentedController() && FVViewControllerAdditions::allPopovers().empty(); }, 5))
            << "the dictionary closes";
        dictionary.reset();
        ASSERT_FALSE(reader_->controlsVisible());
        auto again = realHold(input, *at);
        ASSERT_TRUE(again) << "the held press shows the passage panel";
        EXPECT_EQ("sail", selectedWord(*again));
        EXPECT_FALSE(reader_->controlsVisible()) << "the press was no tap";
        // The dictionary once more, for the next way of closing it. The panel's edit menu goes
        // with the choice, not after the panel has faded: the next Escape is the dictionary's.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 10)) << "Copy | Select All";
        pressSegment(*again->textControl, FVTextDetailView::Define);
        EXPECT_FALSE(menu.isMenuVisible()) << "the edit menu outlives the choice of Define";
        ASSERT_TRUE(core::runMainLoopUntil([&] { return presentedScreen<FVWordDictionaryController>() != nullptr; }, 5));
    }
    reader_->dismissViewControllerAction();
}

// A real held press between words selects the nearer word; the note editor of a new
// highlight has Cancel beside Save.
TEST_F(HeldPressPanels, RealHeldPressesBetweenWordsAndTheNoteEditorsCancel) {
    ASSERT_TRUE(openBook());
    testsupport::RealInput input(*ui::Window::keyWindow());
    ASSERT_TRUE(input.available());
    const auto sail = centreOf("words", "sail");
    ASSERT_TRUE(sail);
    // Between "port" and "starboard": the nearer word.
    for (const auto& [share, word] : {std::pair<double, std::string>{-0.35, "port"}, {0.35, "starboard"}}) {
        SCOPED_TRACE(word);
        const auto at = blankAfter("gap", "port", 3, share);
        ASSERT_TRUE(at);
        auto panel = realHold(input, *at);
        ASSERT_TRUE(panel);
        EXPECT_EQ(word, selectedWord(*panel));
        reader_->dismissDetailViewAction();
        // Gone from the window once its popover has faded.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !panel->window(); }, 5));
    }

    auto panel = realHold(input, *sail);
    ASSERT_TRUE(panel);
    pressSegment(*panel->textControl, FVTextDetailView::Annotate);
    auto editor = presentedScreen<FVEditAnnotationController>();
    ASSERT_TRUE(editor);
    auto cancel = editor->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(cancel) << "Cancel beside Save";
    EXPECT_EQ(ui::BarButtonSystemItem::Cancel, cancel->systemItem());
    ASSERT_TRUE(editor->navigationItem().rightBarButtonItem());
    EXPECT_EQ(ui::BarButtonSystemItem::Save, editor->navigationItem().rightBarButtonItem()->systemItem());
    EXPECT_TRUE(input.snapshotPNG(testsupport::artifactPath("reader-note-editor-cancel.png")));
    cancel->action()();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader_->presentedController(); }, 5));
    EXPECT_TRUE(FVLibrary::sharedLibrary()->annotationsInBook(*reader_->book()).empty()) << "Cancel writes nothing";
}

}  // namespace

namespace {

// On a phone there is no popover: the page lifts from the bottom and the panel lies under it,
// below a strip of the page that stays down; closing brings the page back down first.
TEST_F(HeldPressPanels, OnAPhoneThePageLiftsOffThePassagePanelAndComesBackDown) {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    ASSERT_TRUE(openBook());
    const auto at = centreOf("words", "sail");
    ASSERT_TRUE(at);
    const double readPosition = reader_->readPosition();
    holdAt(*at);

    auto panel = shownPanel<FVTextDetailView>();
    ASSERT_TRUE(panel);
    auto& screen = *reader_->outlets().bookSnapshotView;
    EXPECT_TRUE(FVViewControllerAdditions::allPopovers().empty()) << "no popover on a phone";
    EXPECT_TRUE(screen.verticalPageTurn());
    EXPECT_FALSE(screen.isHidden());
    EXPECT_TRUE(screen.pageTurnScreenImage()) << "the page that lifts is a picture of the screen";
    EXPECT_EQ(reader_->view(), panel->superview()) << "the panel lies in the reading screen's own view";
    EXPECT_EQ(10, panel->tag());
    const ui::Rect bounds = reader_->view()->bounds();
    ASSERT_GT(bounds.height(), bounds.width()) << "a portrait window";
    EXPECT_EQ((ui::Rect{0, 70, bounds.width(), bounds.height() - 70}), panel->frame());
    EXPECT_TRUE(reader_->bookView()->isHidden());
    EXPECT_TRUE(reader_->outlets().bookBackgroundImageView->isHidden());
    EXPECT_FALSE(reader_->outlets().gestureView->isUserInteractionEnabled());

    // The page lifts to 0.68 of the way; then the panel's menu shows.
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 5));
    EXPECT_FLOAT_EQ(0.68f, screen.pageTurnPercent());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(testsupport::artifactPath("reader-phone-peel.png")));
    // The page under the panel does not turn by key.
    ui::Window::keyWindow()->handleKey(ui::Key::Right);
    EXPECT_EQ(readPosition, reader_->readPosition());

    menu.setMenuVisible(false, false);
    reader_->dismissDetailViewAction();
    EXPECT_EQ(panel, shownPanel<FVTextDetailView>()) << "the panel stays while the page comes down";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !reader_->detailView(); }, 5));
    EXPECT_FALSE(panel->superview());
    EXPECT_TRUE(screen.isHidden());
    EXPECT_FALSE(screen.verticalPageTurn());
    EXPECT_EQ(0.0f, screen.pageTurnPercent());
    EXPECT_FALSE(reader_->bookView()->isHidden());
    EXPECT_FALSE(reader_->outlets().bookBackgroundImageView->isHidden());
    EXPECT_TRUE(reader_->outlets().gestureView->isUserInteractionEnabled());
    EXPECT_EQ(readPosition, reader_->readPosition());
}

// Define and Annotate put the dictionary or the note editor in the panel's place: the lifted
// page comes down first, with touches on again, and stays down once they are closed.
TEST_F(HeldPressPanels, OnAPhoneDefineAndAnnotateBringTheLiftedPageDown) {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    ASSERT_TRUE(openBook());
    const auto at = centreOf("words", "sail");
    ASSERT_TRUE(at);
    auto& screen = *reader_->outlets().bookSnapshotView;
    auto pageIsDown = [&] {
        return screen.isHidden() && !screen.verticalPageTurn() && !reader_->bookView()->isHidden() &&
               reader_->outlets().gestureView->isUserInteractionEnabled();
    };
    for (const int segment : {FVTextDetailView::Define, FVTextDetailView::Annotate}) {
        SCOPED_TRACE(segment == FVTextDetailView::Define ? "Define" : "Annotate");
        holdAt(*at);
        auto panel = shownPanel<FVTextDetailView>();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
        ASSERT_FALSE(pageIsDown()) << "the page is lifted off the panel";
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        pressSegment(*panel->textControl, segment);
        const auto shown = reader_->presentedController();
        ASSERT_TRUE(segment == FVTextDetailView::Define
                        ? static_cast<bool>(std::dynamic_pointer_cast<FVWordDictionaryController>(shown))
                        : static_cast<bool>(std::dynamic_pointer_cast<FVEditAnnotationController>(shown)));
        EXPECT_FALSE(reader_->detailView());
        EXPECT_FALSE(panel->superview()) << "the panel is gone from under the page";
        EXPECT_TRUE(pageIsDown());
        reader_->dismissViewControllerAction();
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !reader_->modalViewController(); }, 5));
        EXPECT_TRUE(pageIsDown());
    }
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(testsupport::artifactPath("reader-phone-after-define.png")));
}

}  // namespace
