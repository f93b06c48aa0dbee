// The passage and picture panels, made from their interface files and shown in a window:
// the laid-out passage with its selection, the menu and its timing, the commands, the
// styling from the settings, the web fallback with hostile passages, and the picture panel.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>

#include "BuildConfig.h"
#include "CommaLocale.h"
#include "FVBookTargetPosition.h"
#include "FVContentSelectionHighlightView.h"
#include "FVContentSelectionMagnifyingView.h"
#include "FVContentSelectionView.h"
#include "FVImageDetailView.h"
#include "FVTextDetailView.h"
#include "FVTextView.h"
#include "FVZoomableImageView.h"
#include "FVStringAdditions.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "Settling.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Device.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace {

namespace fs = std::filesystem;

// Words here are counted from zero: "Call" is at 0, "me" at 5 and "Ishmael" at 8, seven characters
// long. The ranges expected in the tests rest on these offsets, so a change to the opening
// sentence means working them out again.
const std::string kPassage =
    "Call me Ishmael. Some years ago, never mind how long precisely, having little or no money in my purse, and "
    "nothing particular to interest me on shore, I thought I would sail about a little and see the watery part of "
    "the world.";
const core::Range kIshmael{8, 7};
// No selection is a location of FVBookNotFound, cast to the unsigned type, with length 0. The
// location sets it apart from an empty range at the start, which would be {0, 0}.
const core::Range kNone{static_cast<std::size_t>(FVBookNotFound), 0};

// Gives the path for a snapshot in the build folder and makes the artifacts folder on the way.
// Making a folder that already exists is no error, so any test may call this first.
std::string artifact(const std::string& name) {
    const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    fs::create_directories(folder);
    return folder + "/" + name;
}

// One delegate for both kinds of panel. It only keeps what it is told, in the order of the calls,
// so a test can check the values passed as well as how often a command was reported.
struct Recorder : FVTextDetailViewDelegate, FVImageDetailViewDelegate {
    void textDetailViewShareText(FVTextDetailView&, const std::optional<std::string>& text) override {
        shares.push_back(text);
    }
    void textDetailViewAnnotateRange(FVTextDetailView&, core::Range range) override { annotations.push_back(range); }
    void textDetailViewDefineText(FVTextDetailView&, const std::string& text) override { definitions.push_back(text); }
    void setBookCoverToImageDetailViewImage(FVImageDetailView&) override { ++covers; }
    // The optional is kept as it came: no value means Share was chosen with nothing selected,
    // which differs from an empty string.
    std::vector<std::optional<std::string>> shares;
    std::vector<core::Range> annotations;
    std::vector<std::string> definitions;
    int covers = 0;
};

// Five places get four values. The "%@" inside the first value must come out as text and not take
// the next value, the empty fourth value and the place with no value both leave nothing, and the
// lone percent sign at the end stays.
TEST(TemplateFiller, FillsPlacesOnceWithTypedValues) {
    const std::string filled = FVStringAdditions::stringByFillingTemplate(
        "a %@ b %@ c %@ d %@ e %@%",
        {core::Value(std::string("%@ stays")), core::Value(static_cast<std::int64_t>(110)), core::Value(1.5),
         core::Value()});
    EXPECT_EQ("a %@ stays b 110 c 1.500000 d  e %", filled) << "a missing value leaves the place empty";
    // A locale that writes decimals with a comma would turn 1.5 into "1,500000", which a style
    // sheet can't read as a number. The check is skipped where the locale could not be made
    // active.
    testsupport::CommaLocale comma;
    if (comma.active()) {
        EXPECT_EQ("1.500000", FVStringAdditions::stringByFillingTemplate("%@", {core::Value(1.5)})) << "no locale in numbers";
    }
}

// Holds the window, at most one panel of each kind, and the delegate. Tests change settings shared
// by the whole process, so TearDown has to put them back for the next test.
class DetailPanels : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, but TearDown still runs, so TearDown must
        // cope with a window or panel that was never made.
        ASSERT_TRUE(testsupport::haveDisplay());
        window = std::make_shared<ui::Window>(ui::Rect{0, 0, 700, 700});
        window->setBackgroundColor(gfx::Color::rgba(0.5, 0.5, 0.5));
        window->makeKeyAndVisible();
        // The tests depend on sizes, timers and snapshots, so the body starts only once the window
        // is really shown.
        ASSERT_TRUE(testsupport::waitUntilShown(*window));
    }
    void TearDown() override {
        // The menu controller is shared, so a menu left open by one test would make the next
        // test's checks on its visibility wrong.
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        for (const char* key : {"fontFace", "fontScale", "verticalMargin", "hotizontalMargin", "lineSpacing",
                                "foregroundColorName", "backgroundColorName", "invertColors", "inverseFontFace",
                                "inverseForegroundColorName", "inverseBackgroundColorName"})
            core::UserDefaults::standard().removeObject(key);
        // A tablet is what the tests start from. The phone tests change this for the whole
        // process, and panels loaded later would get the wrong toolbar if it stayed.
        ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
        ui::PhotoAlbum::setFolderForTesting(std::nullopt);
        // The panels go before the window, and all of them before the recorder, which the panels
        // know only by its address. The recorder is a member, so it lives until the fixture itself
        // is destroyed.
        textPanel.reset();
        imagePanel.reset();
        window.reset();
    }

    // The panel at (100, 100), as the popover's card holds it.
    FVTextDetailView& showText(const std::string& text, core::Range range, bool ltr = true) {
        // Replaces the panel of an earlier call. The returned reference is to the object held in
        // textPanel, so it is good only until that is reset or showText runs again.
        textPanel = FVTextDetailView::loadFromInterface();
        EXPECT_TRUE(textPanel);
        textPanel->setFrame({100, 100, 320, 480});
        textPanel->setDelegate(&recorder);
        window->addSubview(textPanel);
        // The text comes last, when the panel has its frame, delegate and window. The token is
        // wrapped as a std::string on purpose: std::any_cast needs the exact type, and a bare
        // literal would be stored as a const char pointer.
        textPanel->setText(text, ltr, range, std::any(std::string("token-1")));
        return *textPanel;
    }
    // Loaded means both that the page has stopped loading and that the panel has enabled its
    // commands. It returns false after 40 seconds, so callers assert on it before they run any
    // script.
    bool webLoaded() {
        // A first web process may take a while to start on a loaded machine.
        return core::runMainLoopUntil([&] { return textPanel->textControl->isEnabled() && !textPanel->webView->isLoading(); },
                                      40.0);
    }
    static ui::MenuController& menu() { return ui::MenuController::sharedMenuController(); }
    // Finds the middle of the nth exact match, counting from 0, in the coordinates the text view
    // gives its words. A word that is not there fails the test and gives the origin.
    ui::Point wordCenter(const std::string& word, std::size_t nth = 0) {
        auto& tv = *textPanel->textView;
        // The order of the two conditions matters: nth is counted down only on a matching word.
        // With nth 1, the first match takes it to 0 and the second is returned.
        for (std::size_t i = 0; i < tv.words().size(); ++i)
            if (tv.words()[i] == word && nth-- == 0) return tv.frameForItemAtIndex(static_cast<int>(i)).center();
        ADD_FAILURE() << "no word " << word;
        return {};
    }
    // Returns 0 for a word that is not there, the same as for the first word. Use it for words
    // already known to be in the passage, as the loupe test does after wordCenter has found "me".
    std::size_t wordIndex(const std::string& word) {
        auto& tv = *textPanel->textView;
        for (std::size_t i = 0; i < tv.words().size(); ++i)
            if (tv.words()[i] == word) return i;
        return 0;
    }
    // As the reader does: a segment shown selected is deselected within 0.2 s before it can be chosen again.
    void choose(ui::SegmentedControl& control, int segment) {
        // Only a repeat of the segment still shown has to wait; a different one can be chosen
        // straight away. The main loop must run meanwhile, because the deselection comes from a
        // timer.
        if (control.selectedSegmentIndex() == segment)
            core::runMainLoopUntil([&] { return control.selectedSegmentIndex() == ui::SegmentedControl::NoSegment; }, 10);
        // Emitting the signal runs the handlers before it returns, so what the click caused can be
        // checked on the next line without running the main loop.
        g_signal_emit_by_name(control.segmentWidget(static_cast<std::size_t>(segment)), "clicked");
        // Covers a click that did not leave the segment selected: the index is then set directly.
        // When the click was enough this is passed over, so the command is not given twice.
        if (control.selectedSegmentIndex() != segment) control.setSelectedSegmentIndex(segment);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<FVTextDetailView> textPanel;
    std::shared_ptr<FVImageDetailView> imagePanel;
    // The panels are given this object's address, so it must stay in place while any panel lives.
    Recorder recorder;
};

TEST_F(DetailPanels, PassageLaidOutWithTheWordSelected) {
    auto& panel = showText(kPassage, kIshmael);
    EXPECT_EQ(kIshmael, panel.textView->selectedRange());
    // Laid-out text is ready as soon as setText returns, so the controls are enabled and the
    // activity view is still with no wait. The web fallback needs webLoaded first.
    EXPECT_TRUE(panel.textControl->isEnabled());
    EXPECT_TRUE(panel.shareControl->isEnabled());
    EXPECT_FALSE(panel.loadView->isAnimating());
    EXPECT_TRUE(panel.webView->isHidden());
    // The text fades in, so full opacity is reached only after the main loop has run for a while.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return panel.textView->presentationAlpha() >= 1.0; }, 10));
    EXPECT_EQ("token-1", std::any_cast<std::string>(panel.token()));
    EXPECT_EQ(kPassage, panel.text());
    EXPECT_TRUE(panel.toolbar->items().empty()) << "no stop button on a tablet";

    panel.displayMenuControllerForSelectedRange();
    ASSERT_TRUE(menu().isMenuVisible());
    // With one word selected there is still more to select, so Select All is offered beside Copy.
    // Once everything is selected the list shrinks to Copy, as checked further down.
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy, ui::EditAction::SelectAll}), menu().offeredActions());
    g_signal_emit_by_name(menu().buttonWidget(ui::EditAction::Copy), "clicked");
    EXPECT_EQ(std::optional<std::string>("Ishmael"), ui::Pasteboard::generalPasteboard().string());

    // Held still on "me": it is selected under the loupe, above everything.
    auto& selection = panel.textView->selectionView();
    const ui::Point me = wordCenter("me");
    // The pointer is pressed and not released. Holding is recognised by time, so the mode changes
    // only while the main loop runs.
    selection.pointerFeed().pointerPressed(me);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return selection.selectMode() == FVContentSelectionView::ModeHold; }, 10));
    auto& loupe = selection.magnifyView();
    // The loupe belongs to the window and not to the panel, so the panel's edges can't clip it.
    // The last subview is drawn on top, hence the check that it comes last.
    EXPECT_EQ(window.get(), loupe.superview().get());
    EXPECT_EQ(window->subviews().back().get(), &loupe) << "the loupe stands above the panel";
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("text-panel-loupe.png")));
    // The last handle dragged onto "Ishmael" stretches the selection under the loupe, which
    // shows the word the handle holds.
    selection.pointerFeed().pointerReleased(me);
    // The end handle is taken just under the lower right corner of the selected word, 5 below its
    // frame. A press there goes into the handle mode at once, unlike the hold above, which needs
    // time.
    const ui::Rect meFrame = panel.textView->frameForItemAtIndex(static_cast<int>(wordIndex("me")));
    selection.pointerFeed().pointerPressed({meFrame.maxX(), meFrame.maxY() + 5});
    EXPECT_EQ(FVContentSelectionView::ModeLastHandle, selection.selectMode());
    const ui::Point ishmael = wordCenter("Ishmael");
    // The pointer is 15 below the middle of the word, as a handle is held from beneath. The
    // release uses the same point, so letting go does not change the selection.
    selection.pointerFeed().pointerMoved({ishmael.x, ishmael.y + 15});
    EXPECT_EQ(0, loupe.magnifyStyle()) << "the round loupe follows";
    EXPECT_FALSE(panel.textView->scrollView().isScrollEnabled()) << "no scrolling while a handle moves";
    core::runMainLoopFor(0.2);
    EXPECT_TRUE(window->snapshotPNG(artifact("text-panel-handle-loupe.png")));
    selection.pointerFeed().pointerReleased({ishmael.x, ishmael.y + 15});
    // The selection keeps its start at 5 and now ends after "Ishmael" at 15, which gives a length
    // of 10: two characters, a space and seven more.
    EXPECT_EQ((core::Range{5, 10}), panel.textView->selectedRange()) << "me Ishmael";
    EXPECT_TRUE(panel.textView->scrollView().isScrollEnabled());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return loupe.isHidden(); }, 10));
    // The two controls take turns: with a selection the text control shows, without one the share
    // control. The Commands test checks the other half.
    EXPECT_FALSE(panel.textControl->isHidden());
    EXPECT_TRUE(panel.shareControl->isHidden());
    EXPECT_TRUE(menu().isMenuVisible()) << "the menu at the selection after the gesture";
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("text-panel-selection-menu.png")));

    // Select All: the menu waits half a second, then offers Copy alone.
    const auto chosen = std::chrono::steady_clock::now();
    menu().choose(ui::EditAction::SelectAll);
    EXPECT_TRUE(panel.textView->areAllWordsSelected());
    // Lets pending work finish without waiting out the delay. A menu shown directly or from an
    // idle callback would be caught by the next check.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(menu().isMenuVisible()) << "not at once";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return menu().isMenuVisible(); }, 10));
    // The hundredth of a second allows for a timer that fires slightly early. There is no tight
    // upper limit, since a loaded machine may be late.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count(),
              FVTextDetailView::kAllSelectedMenuDelay - 0.01)
        << "the menu came before half a second";
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy}), menu().offeredActions());
    // One word: at once.
    panel.textView->setSelectedRange(kIshmael);
    EXPECT_TRUE(menu().isMenuVisible());
}

// Each command must reach the delegate once, with the selection as it stands when the segment is
// chosen.
TEST_F(DetailPanels, Commands) {
    auto& panel = showText(kPassage, kIshmael);
    choose(*panel.textControl, FVTextDetailView::Define);
    choose(*panel.textControl, FVTextDetailView::Annotate);
    choose(*panel.textControl, FVTextDetailView::Share);
    // Range {0, 7} is "Call me": four letters, a space and two letters. Share is still the
    // selected segment here, so the next choose first waits for it to be deselected.
    panel.textView->setSelectedRange({0, 7});
    choose(*panel.textControl, FVTextDetailView::Share);
    EXPECT_EQ((std::vector<std::string>{"Ishmael"}), recorder.definitions);
    EXPECT_EQ((std::vector<core::Range>{kIshmael}), recorder.annotations);
    ASSERT_EQ(2u, recorder.shares.size());
    EXPECT_EQ(std::optional<std::string>("Ishmael"), recorder.shares[0]) << "one word is a passage to share";
    EXPECT_EQ(std::optional<std::string>("Call me"), recorder.shares[1]);

    panel.textView->setSelectedRange(kNone);
    EXPECT_TRUE(panel.textControl->isHidden());
    EXPECT_FALSE(panel.shareControl->isHidden());
    choose(*panel.shareControl, 0);
    ASSERT_EQ(3u, recorder.shares.size());
    // This tests that the optional holds no value, so an empty string would fail.
    EXPECT_FALSE(recorder.shares[2]);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            return panel.textControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment &&
                   panel.shareControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment;
        },
        10));

    // A panel released before its timers fire hears nothing.
    choose(*panel.textControl, FVTextDetailView::Define);
    // The window shares ownership of the panel, so it has to leave the window as well as the
    // member before it is really released. The deselect timer of the Define just chosen is still
    // pending then.
    textPanel->removeFromSuperview();
    textPanel.reset();
    // The main loop runs until the longest of the panel's delays tested here is over. A callback
    // that still used the released panel would show up in this wait.
    ASSERT_TRUE(testsupport::waitPastTimers(FVTextDetailView::kAllSelectedMenuDelay));
}

TEST_F(DetailPanels, StyleFromTheSettings) {
    auto& d = FolivoDefaults::sharedDefaults();
    // Each case writes its settings first and then checks a newly loaded panel. No text is set, so
    // the style must already be in place after loading.
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void(FVTextView&, FVTextDetailView&)> check;
    };
    const Case cases[] = {
        {"face and size", [&] { d.setFontFace("DejaVu Serif"); d.setFontScale(1.5); },
         [](FVTextView& tv, FVTextDetailView&) {
             EXPECT_EQ("DejaVu Serif", tv.font().family);
             // A scale of 1.5 gives 1.5 x 17.6 = 26.4.
             EXPECT_NEAR(26.4, tv.font().size, 1e-4);
         }},
        {"margins", [&] { d.setVerticalMargin(0.05); d.setHorizontalMargin(0.1); },
         [](FVTextView& tv, FVTextDetailView& p) {
             // The settings are stored as floats.
             EXPECT_NEAR(16, tv.margins().top, 1e-4);
             // Both margins are fractions of a width of 320: 0.1 gives 32 and 0.05 gives 16. The
             // bottom margin adds the toolbar's height, so the last line is not hidden behind it.
             EXPECT_NEAR(32, tv.margins().left, 1e-4);
             EXPECT_NEAR(32, tv.margins().right, 1e-4);
             EXPECT_NEAR(16 + p.toolbar->bounds().height(), tv.margins().bottom, 1e-4);
         }},
        {"line spacing", [&] { d.setLineSpacing(4); }, [](FVTextView& tv, FVTextDetailView&) { EXPECT_EQ(4.0, tv.lineSpacing()); }},
        {"colours", [&] { d.setForegroundColorName("#102030"); d.setBackgroundColorName("#F0E0D0"); },
         [](FVTextView& tv, FVTextDetailView&) {
             // Hex pairs become fractions of 255: 0x10 is 16, so red is about 0.063. The
             // background is optional and must be checked before it is read.
             EXPECT_NEAR(0x10 / 255.0, tv.textColor().red, 1e-6);
             ASSERT_TRUE(tv.backgroundColor());
             EXPECT_NEAR(0xF0 / 255.0, tv.backgroundColor()->red, 1e-6);
         }},
        {"inverted", [&] {
             // Both themes get a typeface and they differ, so the check can tell which one was
             // used. Only the colours are taken from the inverse settings.
             d.setInvertTheme(true);
             d.setFontFace("DejaVu Serif");
             d.setInverseFontFace("DejaVu Sans");
             d.setInverseForegroundColorName("#EEEEEE");
             d.setInverseBackgroundColorName("#111111");
         },
         [](FVTextView& tv, FVTextDetailView&) {
             EXPECT_EQ("DejaVu Serif", tv.font().family) << "the night theme keeps the day's typeface";
             EXPECT_NEAR(0xEE / 255.0, tv.textColor().red, 1e-6);
             ASSERT_TRUE(tv.backgroundColor());
             EXPECT_NEAR(0x11 / 255.0, tv.backgroundColor()->red, 1e-6);
         }},
        {"texture", [&] { d.setBackgroundColorName("texture-linen"); },
         [](FVTextView& tv, FVTextDetailView& p) {
             // The background setting takes a texture's name as well as a hex colour. The text
             // view then gets a pattern, recognised here by having the width of the named image.
             EXPECT_TRUE(tv.backgroundPattern());
             EXPECT_EQ(gfx::Image::named("texture-linen").width(), tv.backgroundPattern().width());
             EXPECT_FALSE(p.templateBaseURL().empty()) << "the page gets the resources folder";
         }},
    };
    for (const Case& c : cases) {
        c.set();
        auto panel = FVTextDetailView::loadFromInterface();
        ASSERT_TRUE(panel);
        SCOPED_TRACE(c.name);
        c.check(*panel->textView, *panel);
        // Clears the settings and makes a new window, so that a case can't pass on values left by
        // the one before. The last SetUp is matched by the TearDown that the framework calls.
        TearDown();
        SetUp();
    }
}

TEST_F(DetailPanels, PageValuesInTheTemplatesOrder) {
    auto& d = FolivoDefaults::sharedDefaults();
    d.setBackgroundColorName("#F0E0D0");
    d.setForegroundColorName("#102030");
    d.setFontFace("DejaVu Serif");
    d.setFontScale(1.5);
    d.setTextAlignment("left");
    d.setLineSpacing(4);
    d.setVerticalMargin(0.05);
    d.setHorizontalMargin(0.1);
    auto& panel = showText("a<b & c", kNone);
    // The values fill the template by position alone, so their order is part of the contract:
    // changing it here or in the template means changing both.
    const std::vector<core::Value> values = panel.templateValues();
    ASSERT_EQ(11u, values.size()) << "background, colour, face, size, alignment, spacing, four margins, passage";
    const double bar = panel.toolbar->bounds().height();
    EXPECT_EQ("#F0E0D0", values[0].string());
    EXPECT_EQ("#102030", values[1].string());
    EXPECT_EQ("DejaVu Serif", values[2].string());
    // 1.5 x 110 = 165, sent as an integer so that it is written without decimals.
    EXPECT_EQ(165, values[3].numberAsInteger()) << "round(fontScale x 110)";
    EXPECT_EQ("left", values[4].string());
    EXPECT_NEAR(4.0, values[5].numberAsDouble(), 1e-6);
    // The margins come as top, bottom, left, right. The top is 0.05 x 320 = 16, so the vertical
    // margin is a fraction of the panel's width; from its height of 480 it would be 24.
    EXPECT_NEAR(16.0, values[6].numberAsDouble(), 1e-4);
    EXPECT_NEAR(16.0 + bar, values[7].numberAsDouble(), 1e-4);
    EXPECT_NEAR(32.0, values[8].numberAsDouble(), 1e-4);
    EXPECT_NEAR(32.0, values[9].numberAsDouble(), 1e-4);
    EXPECT_EQ("a&lt;b &amp; c", values[10].string()) << "the passage as escaped text";
    // The same panel is asked again after the change, so templateValues has to read the settings
    // at each call. An unknown alignment is replaced as a whole by "justify", or its braces would
    // end the style rule.
    d.setTextAlignment("left;}body{display:none");
    EXPECT_EQ("justify", panel.templateValues()[4].string()) << "only an alignment CSS knows";
    // TearDown does not remove this key, so the test does it here to keep the alignment out of
    // later tests.
    core::UserDefaults::standard().removeObject("textAlignment");
}

TEST_F(DetailPanels, WebFallbackForUnbreakableText) {
    std::string japanese;
    // Eleven characters repeated twelve times give 132, with no space anywhere to break the
    // passage into words. The panel then shows it in the web view.
    for (int i = 0; i < 12; ++i) japanese += "\u3053\u308c\u306f\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059";
    auto& panel = showText(japanese, {2, 3});
    EXPECT_FALSE(panel.webView->isHidden());
    // In the fallback the text control shows even with nothing selected, whereas with laid-out
    // text the share control would take its place.
    EXPECT_TRUE(panel.shareControl->isHidden());
    EXPECT_FALSE(panel.textControl->isHidden());
    ASSERT_TRUE(webLoaded());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return panel.webView->presentationAlpha() >= 1.0; }, 10));
    // Reading the text back from the page shows that nothing was lost or changed on its way
    // through the escaping and the template.
    EXPECT_EQ(japanese, panel.js("document.getElementById('passage').textContent"));
    core::runMainLoopFor(0.2);
    EXPECT_TRUE(window->snapshotPNG(artifact("text-panel-web.png")));

    // Nothing selected: the range is not found.
    choose(*panel.textControl, FVTextDetailView::Annotate);
    // The range {2, 3} given with the text is not selected in the page: the answer comes from the
    // page's own selection, and there is none yet.
    ASSERT_EQ(1u, recorder.annotations.size());
    EXPECT_EQ(kNone, recorder.annotations[0]);
    // Characters 5 to 12.
    panel.js("(function(){var t=document.getElementById('passage').firstChild;var r=document.createRange();"
             "r.setStart(t,5);r.setEnd(t,12);var s=window.getSelection();s.removeAllRanges();s.addRange(r);return 1;})()");
    choose(*panel.textControl, FVTextDetailView::Annotate);
    choose(*panel.textControl, FVTextDetailView::Define);
    choose(*panel.textControl, FVTextDetailView::Share);
    // The page counts in UTF-16 units but the string is in UTF-8, so both ends are converted. Each
    // character takes three bytes here: 5 and 12 become 15 and 36, a piece of 21 bytes.
    const std::string seven = japanese.substr(core::byteOffsetForUtf16(japanese, 5),
                                              core::byteOffsetForUtf16(japanese, 12) - core::byteOffsetForUtf16(japanese, 5));
    ASSERT_EQ(2u, recorder.annotations.size());
    // The page gives a start and an end, the delegate a start and a length: 12 - 5 = 7.
    EXPECT_EQ((core::Range{5, 7}), recorder.annotations[1]);
    EXPECT_EQ((std::vector<std::string>{seven}), recorder.definitions);
    ASSERT_EQ(1u, recorder.shares.size());
    EXPECT_EQ(std::optional<std::string>(seven), recorder.shares[0]);
}

TEST_F(DetailPanels, WebFallbackCountsUtf16) {
    // Each of these two characters is a surrogate pair, so together they take 4 UTF-16 units,
    // though they are 2 code points and 8 bytes. The text after them tells the three ways of
    // counting apart.
    std::string text = "\U0001F600\U0001F600";
    for (int i = 0; i < 40; ++i) text += "\u6587\u7ae0";
    auto& panel = showText(text, kNone);
    ASSERT_FALSE(panel.webView->isHidden());
    ASSERT_TRUE(webLoaded());
    panel.js("(function(){var t=document.getElementById('passage').firstChild;var r=document.createRange();"
             "r.setStart(t,4);r.setEnd(t,6);var s=window.getSelection();s.removeAllRanges();s.addRange(r);return 1;})()");
    choose(*panel.textControl, FVTextDetailView::Annotate);
    ASSERT_EQ(1u, recorder.annotations.size());
    // The two characters after the pairs start at 4. Counting code points would give {2, 2}, and
    // counting bytes {8, 6}.
    EXPECT_EQ((core::Range{4, 2}), recorder.annotations[0]);
}

TEST_F(DetailPanels, HostilePassageStaysText) {
    auto& d = FolivoDefaults::sharedDefaults();
    // The face ends up inside the page's style, so it carries both kinds of quote and a closing
    // style tag, any of which could end the value early.
    d.setFontFace("Evil' \"Face</style><script>document.title='face'</script>");
    // Besides tags, the passage holds "&amp;", which must stay five characters, and "%@", which
    // the template filler must not take for a place. It has no spaces, so the panel still chooses
    // the web view.
    std::string hostile = "<script>window.folivoMarker=1</script></pre>&amp;<b>bold</b>%@%d'\"<img/src=x/onerror=\"window.folivoMarker=2\">";
    for (int i = 0; i < 8; ++i) hostile += "\u6587\u7ae0\u6587\u7ae0\u6587\u7ae0\u6587\u7ae0";
    auto& panel = showText(hostile, kNone);
    ASSERT_FALSE(panel.webView->isHidden());
    ASSERT_TRUE(webLoaded());
    EXPECT_EQ(hostile, panel.js("document.getElementById('passage').textContent"));
    EXPECT_EQ("undefined", panel.js("String(window.folivoMarker)"));
    // The count covers the whole page, so the template itself must have none of these elements
    // either. One added to it would make this check fail.
    EXPECT_EQ("0", panel.js("String(document.querySelectorAll('b, img, script, pre').length)"));
    EXPECT_NE("face", panel.js("document.title"));
    // A face that closed the style element would leave the page without its single, whole style
    // element.
    EXPECT_EQ("1", panel.js("String(document.querySelectorAll('style').length)")) << "the face stayed in its value";

    // Links, forms and reloads are refused: the page stays.
    const std::string before = panel.webView->currentURL();
    panel.js("(function(){var a=document.createElement('a');a.href='https://example.com/';a.id='l';"
             "document.body.appendChild(a);a.click();return 1;})()");
    panel.js("(function(){var f=document.createElement('form');f.action='https://example.com/f';"
             "document.body.appendChild(f);f.submit();return 1;})()");
    panel.webView->reload();
    // Navigation starts asynchronously, so the main loop gets half a second in which a page that
    // was wrongly let through could change the address.
    core::runMainLoopFor(0.5);
    EXPECT_EQ(before, panel.webView->currentURL());
    EXPECT_EQ(hostile, panel.js("document.getElementById('passage').textContent"));
}

TEST_F(DetailPanels, RightToLeftPassage) {
    const std::string arabic =
        "\u0641\u064a \u0627\u0644\u0628\u062f\u0627\u064a\u0629 \u0643\u0627\u0646 \u0627\u0644\u0646\u0635 "
        "\u0642\u0635\u064a\u0631\u0627 \u062c\u062f\u0627 \u0648\u0644\u0643\u0646\u0647 \u064a\u0643\u0641\u064a";
    // This text has spaces between its words, so it is laid out by the text view. The false
    // argument sets the direction from right to left.
    auto& panel = showText(arabic, kNone, false);
    ASSERT_TRUE(panel.webView->isHidden());
    const ui::Rect content = panel.textView->contentFrame();
    // Items are numbered in reading order, not from left to right, so item 0 is the word at the
    // right edge of the content. Half a unit allows for rounding in the layout.
    EXPECT_NEAR(content.maxX(), panel.textView->frameForItemAtIndex(0).maxX(), 0.5)
        << "the first word stands against the right margin";
}

TEST_F(DetailPanels, PassagePanelOnAPhoneHasItsStopButton) {
    // The device kind has to be set before the panel is loaded, because the toolbar's items are
    // already expected right after loading.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    auto panel = FVTextDetailView::loadFromInterface();
    ASSERT_TRUE(panel);
    int dismissals = 0;
    panel->setDismissTargetAction([&](FVTextDetailView&) { ++dismissals; });
    ASSERT_EQ(1u, panel->toolbar->items().size());
    EXPECT_EQ(panel->stopButton, panel->toolbar->items().front());
    // The first call fetches the stored action and the second runs it, as a tap on the button
    // would.
    panel->stopButton->action()();
    EXPECT_EQ(1, dismissals);
    EXPECT_FALSE(FVTextDetailView::shouldAutorotateToInterfaceOrientation(3)) << "a phone turns upright only";
    EXPECT_TRUE(FVTextDetailView::shouldAutorotateToInterfaceOrientation(2));
}

TEST_F(DetailPanels, PicturePanel) {
    imagePanel = FVImageDetailView::loadFromInterface();
    ASSERT_TRUE(imagePanel);
    imagePanel->setFrame({100, 100, 320, 480});
    imagePanel->setDelegate(&recorder);
    window->addSubview(imagePanel);
    EXPECT_TRUE(imagePanel->toolbar->items().empty()) << "Copy alone on a tablet";
    EXPECT_FALSE(imagePanel->imageControl->isEnabled());
    // Asking for the menu before there is a picture shows nothing, but the request is remembered
    // and setImage carries it out.
    imagePanel->displayMenuControllerForImage();
    EXPECT_FALSE(menu().isMenuVisible()) << "no picture yet";
    EXPECT_FALSE(imagePanel->canPerformAction(ui::EditAction::Copy, nullptr));

    const gfx::Image picture = testsupport::redBlueHalves(160, 100);
    imagePanel->setImage(picture);
    ASSERT_TRUE(menu().isMenuVisible()) << "the waiting menu shows with the picture";
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy}), menu().offeredActions());
    EXPECT_TRUE(imagePanel->imageControl->isEnabled());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return imagePanel->imageView->presentationAlpha() >= 1.0; }, 10));
    core::runMainLoopFor(0.2);
    EXPECT_TRUE(window->snapshotPNG(artifact("picture-panel.png")));
    g_signal_emit_by_name(menu().buttonWidget(ui::EditAction::Copy), "clicked");
    const gfx::Image back = ui::Pasteboard::generalPasteboard().image();
    // The clipboard must hold the picture in its own size of 160 by 100, not as scaled for the
    // panel.
    EXPECT_EQ(160, back.width());
    EXPECT_EQ(100, back.height());
}

TEST_F(DetailPanels, PicturePanelOnAPhone) {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    // Saved pictures go to a temporary folder, so the test leaves the user's own album alone and
    // can count the files exactly.
    testsupport::TempDir album;
    ui::PhotoAlbum::setFolderForTesting(album.path());
    int dismissals = 0;
    auto open = [&] {
        imagePanel = FVImageDetailView::loadFromInterface();
        imagePanel->setDelegate(&recorder);
        // The action only counts and keeps the panel alive, so the test can go on using the panel
        // after a dismissal.
        imagePanel->setDismissTargetAction([&](FVImageDetailView&) { ++dismissals; });
        window->addSubview(imagePanel);
        imagePanel->setImage(testsupport::solidImage(40, 30, 0, 1, 0));
    };
    open();
    EXPECT_FALSE(imagePanel->toolbar->items().empty());
    choose(*imagePanel->imageControl, FVImageDetailView::MakeCover);
    EXPECT_EQ(1, recorder.covers);
    EXPECT_EQ(1, dismissals);
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return imagePanel->imageControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment; }, 10));
    for (int i = 0; i < 2; ++i) {
        choose(*imagePanel->imageControl, FVImageDetailView::AddToPhotos);
        // One dismissal came from MakeCover, so the two saves bring the count to 2 and then 3.
        EXPECT_EQ(2 + i, dismissals);
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return imagePanel->imageControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment; }, 10));
    }
    std::vector<std::string> saved;
    // A directory is listed in no fixed order. Both files hold the same picture, so either may be
    // the one that is read back below.
    for (const auto& entry : fs::directory_iterator(album.path())) saved.push_back(entry.path().string());
    ASSERT_EQ(2u, saved.size()) << "a second picture gets a new name";
    EXPECT_EQ(40, gfx::Image::fromFile(saved[0]).width());

    // A panel released before its deselect timer fires hears nothing.
    choose(*imagePanel->imageControl, FVImageDetailView::AddToPhotos);
    imagePanel->removeFromSuperview();
    imagePanel.reset();
    ASSERT_TRUE(testsupport::waitPastTimers(FVImageDetailView::kDeselectDelay));
}

}  // namespace
