// The passage and dictionary panels over the real reading screen: a real book of the corpus
// opened on the EPUB page view, the passage under a point asked of the page as the reading
// screen will, and the panel shown in a popover at the gesture surface.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>

#include "BuildConfig.h"
#include "FVBookController.h"
#include "FVBookTargetPosition.h"
#include "FVBookView.h"
#include "FVContentSelectionHighlightView.h"
#include "FVContentSelectionMagnifyingView.h"
#include "FVContentSelectionView.h"
#include "FVEPUBBookView.h"
#include "EPUBTestBook.h"
#include "FVGestureView.h"
#include "FVImageDetailView.h"
#include "FVZoomableImageView.h"
#include "FVLibrary.h"
#include "FVTextDetailView.h"
#include "FVTextView.h"
#include "FVViewControllerAdditions.h"
#include "FVWebServiceWordDictionary.h"
#include "FVWordDictionaryController.h"
#include "FVWordNetWordDictionary.h"
#include "FolivoDefaults.h"
#include "ConnectionListener.h"
#include "LoopbackServer.h"
#include "OwnDisplay.h"
#include "PictureSupport.h"
#include "ReaderOpening.h"
#include "Settling.h"
#include "RealInput.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/MenuController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

using testsupport::SimulatedRun;

namespace {

namespace fs = std::filesystem;

// Gives the path of a picture under the build folder and makes the artifacts directory on the way,
// so the snapshot calls have somewhere to write. Making a directory that is already there does
// nothing, so callers need not care which of them comes first.
std::string artifact(const std::string& name) {
    const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    fs::create_directories(folder);
    return folder + "/" + name;
}

// What the passage panel hands its delegate.
struct CommandRecorder : FVTextDetailViewDelegate {
    // A share may come without text. std::nullopt is recorded as an entry of its own, so a test
    // can tell a share with nothing selected from no share at all.
    void textDetailViewShareText(FVTextDetailView&, const std::optional<std::string>& t) override { shares.push_back(t); }
    // Ranges are kept just as they come, a location of FVBookNotFound included: that is how an
    // annotate command given with no selection shows up in the Japanese test.
    void textDetailViewAnnotateRange(FVTextDetailView&, core::Range r) override { annotations.push_back(r); }
    void textDetailViewDefineText(FVTextDetailView&, const std::string& t) override { definitions.push_back(t); }
    std::vector<std::optional<std::string>> shares;
    std::vector<core::Range> annotations;
    std::vector<std::string> definitions;
};

// A segment clicked through its widget, once the earlier choice has been deselected (0.2 s
// after it, a little later on a busy machine).
void choose(ui::SegmentedControl& control, int segment) {
    // Commands follow each other quickly in the tests, and a segment still selected from the last
    // one would make the next choice no change. A failed assertion returns from this helper alone;
    // the calling test goes on and fails at its own checks.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return control.selectedSegmentIndex() == ui::SegmentedControl::NoSegment; },
                                       10))
        << "the earlier choice stays selected";
    g_signal_emit_by_name(control.segmentWidget(static_cast<std::size_t>(segment)), "clicked");
    // Set by hand only if the click left the control on another segment. Doing it in every case
    // could give the same command twice, and the tests compare the whole list of recorded
    // commands.
    if (control.selectedSegmentIndex() != segment) control.setSelectedSegmentIndex(segment);
}

// Base of the panel tests. Each test makes its own SimulatedRun as a local and opens one book in
// it, so the run is gone before TearDown starts. What outlives a run is process-wide: the menu,
// popovers, alerts, forced reachability, the dictionary address and the shared library. TearDown
// puts these back, also after a test that stopped half way, so no test sees what the last one
// left.
class SelectionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so without a display
        // nothing goes on to open a window.
        ASSERT_TRUE(testsupport::haveDisplay());
        testsupport::startAfresh();
        FolivoDefaults::sharedDefaults().setEnableTips(false);
    }
    void TearDown() override {
        ui::MenuController::sharedMenuController().setMenuVisible(false, false);
        FVViewControllerAdditions::dismissAllPopovers();
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        // std::nullopt takes the forced answer away. DictionaryEndToEnd forces it to true for each
        // test, and some of its tests force it to false and leave it so.
        net::Reachability::setReachableForTesting(std::nullopt);
        core::UserDefaults::standard().removeObject(FVWebServiceWordDictionary::DictionaryAddressKey);
        FVLibrary::setSharedLibrary(nullptr);
    }

    static std::shared_ptr<FVBookController> open(SimulatedRun& run, const std::string& file) {
        return readertest::openBook(run, file);
    }
    // Static, with a plain signature, because findParagraph is a free function and gets this one
    // as a function pointer. The default timeout does not travel with a pointer, so findParagraph
    // passes its 60 seconds itself.
    static bool rendered(FVBookController& reader, double timeout = 60) {
        return readertest::waitForReader(reader, {readertest::ReaderOpenOptions::Until::Rendered, timeout});
    }

    // The panel in a popover at the gesture surface, as the reading screen will show it.
    std::shared_ptr<FVTextDetailView> presentPassage(FVBookController& reader, const std::string& text, bool ltr,
                                                     core::Range range, std::any token) {
        // The panel is a bare view, while a popover presents a view controller, so a plain
        // controller is made to carry it. The caller gets the panel, not the controller.
        auto panel = FVTextDetailView::loadFromInterface();
        auto holder = std::make_shared<ui::ViewController>();
        holder->setView(panel);
        FVViewControllerAdditions::presentViewController(holder, reader, FVViewControllerAdditions::Anchor(*reader.outlets().gestureView),
                                                         false);
        std::weak_ptr<FVTextDetailView> weak = panel;
        // The text is set from a timer, after the popover has been presented, so a caller must
        // turn the main loop before the panel holds any text. The arguments are captured by value
        // because the references end with this call, and the panel weakly, so that the timer
        // neither keeps a closed panel alive nor touches it.
        core::Timer::scheduled(0, false, [weak, text, ltr, range, token](core::Timer&) {
            if (auto p = weak.lock()) p->setText(text, ltr, range, token);
        });
        return panel;
    }

    // googletest builds a new fixture for each test, so every test has a folder of its own and may
    // use the same file names as another.
    testsupport::TempDir dir;
};

// The centre of the first place the page shows the words, in the page view's coordinates.
std::optional<ui::Point> pointOfText(FVEPUBBookView& page, const std::string& words, const std::string& word) {
    // Walks the page's text nodes, takes the first that holds the words, and measures a range
    // around the word, searched from where the words begin. Words and word must lie in one text
    // node: a tag between them means no match. Both are pasted into a quoted script string, so
    // they may hold no quote or backslash. The range's end is counted with word.size(), which is
    // bytes, while the script counts UTF-16 units; the two agree for plain ASCII, as in "Ishmael"
    // with 7.
    const std::string answer = page.js(
        "(function(){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);var n;"
        "while((n=w.nextNode())){var i=n.data.indexOf('" + words + "');if(i<0)continue;"
        "var j=n.data.indexOf('" + word + "',i);var r=document.createRange();r.setStart(n,j);r.setEnd(n,j+" +
        std::to_string(word.size()) + ");var b=r.getBoundingClientRect();"
        "return (b.left+b.width/2)+','+(b.top+b.height/2);}return '';})()");
    const auto comma = answer.find(',');
    // The script answers "x,y", or an empty string when no text node matched, so a missing comma
    // means not found.
    if (comma == std::string::npos) return std::nullopt;
    return ui::Point{std::stod(answer.substr(0, comma)), std::stod(answer.substr(comma + 1))};
}

TEST_F(SelectionEndToEnd, PassagePanelOverTheReadingScreen) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/moby-dick.epub");
    fs::copy_file(corpus + "/epub/moby-dick.epub", dir.file("moby-dick.epub"));
    SimulatedRun run;
    run.settle();
    auto reader = open(run, dir.file("moby-dick.epub"));
    ASSERT_TRUE(reader);
    // This raw pointer holds nothing. It is taken once and used across the section changes below,
    // so it relies on the reader keeping the same page view while the book stays open.
    auto* page = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(page);
    std::optional<ui::Point> at;
    // Tries at most the first 12 sections and stops once the words are found; a book of 5 sections
    // is tried from 0 to 4. The whole part of a read position is the section, so position 3 leads
    // to section 3.
    for (int section = 0; section < std::min(12, reader->positionState().sectionCount) && !at; ++section) {
        reader->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(section));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->section() == section; }, 60));
        // The section number alone does not say that the new text is there to be measured, so the
        // script is run only after the page has rendered.
        ASSERT_TRUE(rendered(*reader));
        at = pointOfText(*page, "Call me Ishmael", "Ishmael");
    }
    ASSERT_TRUE(at) << "chapter 1 shows \"Call me Ishmael.\"";
    std::any token;
    // The order matters: highlight says what lies at the point and fills the token, and
    // textAtPoint needs that token to give the passage, its direction and the range of the word.
    ASSERT_EQ(FVBookViewObjectText, page->highlight(false, *at, &token));
    bool ltr = false;
    core::Range word;
    const auto text = page->textAtPoint(*at, token, &ltr, &word);
    ASSERT_TRUE(text);
    ASSERT_TRUE(ltr);
    // The range counts UTF-16 units while std::string is indexed by bytes of UTF-8, so the
    // location is converted first. A curly quote before the word, for example, is one unit but
    // three bytes. The 7 needs no conversion, as "Ishmael" is ASCII.
    EXPECT_EQ("Ishmael", text->substr(core::byteOffsetForUtf16(*text, word.location), 7));

    auto panel = presentPassage(*reader, *text, ltr, word, token);
    // The text arrives by the timer set in presentPassage and then fades in. Full opacity tells
    // that both have happened, so the checks below see the finished panel.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
    EXPECT_EQ(word, panel->textView->selectedRange());
    EXPECT_TRUE(panel->textControl->isEnabled());
    EXPECT_TRUE(panel->shareControl->isEnabled());
    EXPECT_FALSE(panel->loadView->isAnimating());
    EXPECT_TRUE(panel->webView->isHidden());
    EXPECT_TRUE(panel->textView->window()) << "shown in the window, inside the popover";
    ASSERT_TRUE(panel->token().has_value());
    // std::any has no comparison of its own, so only the types of the two tokens are compared.
    EXPECT_EQ(token.type(), panel->token().type()) << "the page view's token comes back";
    {
        // The selected word's frame is in the coordinates of the scrolled content. The visible
        // strip runs from the offset to the offset plus the view's height: with an offset of 100
        // and a height of 300, a word from 150 to 170 is in view and one from 390 to 410 is not.
        const ui::Rect selected = panel->textView->selectionView().selectedItemRangeRect();
        const ui::Point offset = panel->textView->scrollView().contentOffset();
        const double shown = panel->textView->scrollView().bounds().height();
        EXPECT_GE(selected.minY(), offset.y) << "scrolled into view";
        EXPECT_LE(selected.maxY(), offset.y + shown) << "scrolled into view";
    }
    panel->displayMenuControllerForSelectedRange();
    auto& menu = ui::MenuController::sharedMenuController();
    ASSERT_TRUE(menu.isMenuVisible());
    g_signal_emit_by_name(menu.buttonWidget(ui::EditAction::Copy), "clicked");
    EXPECT_EQ(std::optional<std::string>("Ishmael"), ui::Pasteboard::generalPasteboard().string());

    // Held on "me": the loupe over everything, popover included.
    auto& selection = panel->textView->selectionView();
    // "me" may occur more than once in the passage, so it is looked for with "Ishmael" right after
    // it. Comparing i + 1 with the size, rather than i with the size less one, keeps an empty word
    // list from wrapping around to a huge unsigned number.
    int meIndex = -1;
    for (std::size_t i = 0; i + 1 < panel->textView->words().size(); ++i)
        if (panel->textView->words()[i] == "me" && panel->textView->words()[i + 1] == "Ishmael") meIndex = static_cast<int>(i);
    ASSERT_GE(meIndex, 0);
    const ui::Point me = panel->textView->frameForItemAtIndex(meIndex).center();
    // The press is left down without moving. A hold is told from a tap by time, so the mode is
    // waited for instead of being checked at once.
    selection.pointerFeed().pointerPressed(me);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return selection.selectMode() == FVContentSelectionView::ModeHold; }, 10));
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    // Later subviews are drawn over earlier ones, so being the last child of the window is what
    // puts the loupe above the popover.
    EXPECT_EQ(window->subviews().back().get(), &selection.magnifyView());
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("reader-passage-loupe.png")));
    selection.pointerFeed().pointerReleased(me);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return selection.magnifyView().isHidden(); }, 10));
    // selectedItemRange counts words, so one held word has length 1. selectedRange on the text
    // view, used further down, counts UTF-16 units of the passage instead; the two must not be
    // mixed.
    EXPECT_EQ((core::Range{static_cast<std::size_t>(meIndex), 1}), selection.selectedItemRange());

    // The last handle dragged onto "Ishmael" stretches the selection under the loupe, which
    // shows the word the handle holds.
    const ui::Rect meFrame = panel->textView->frameForItemAtIndex(meIndex);
    // The last handle hangs at the right end of the selection, just below the word. A press there
    // takes hold of it at once, with no hold to wait for, unlike the press on the word itself.
    selection.pointerFeed().pointerPressed({meFrame.maxX(), meFrame.maxY() + 5});
    EXPECT_EQ(FVContentSelectionView::ModeLastHandle, selection.selectMode());
    const ui::Point ishmael = panel->textView->frameForItemAtIndex(meIndex + 1).center();
    // The pointer stays 15 below the middle of "Ishmael", as a hand dragging the handle from below
    // would, and the word must be taken in all the same.
    selection.pointerFeed().pointerMoved({ishmael.x, ishmael.y + 15});
    EXPECT_EQ(0, selection.magnifyView().magnifyStyle()) << "the round loupe follows";
    EXPECT_FALSE(selection.magnifyView().isHidden());
    EXPECT_EQ(window->subviews().back().get(), &selection.magnifyView());
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("reader-passage-bar.png")));
    selection.pointerFeed().pointerReleased({ishmael.x, ishmael.y + 15});
    const std::string meIshmael = "me Ishmael";
    const core::Range stretched = panel->textView->selectedRange();
    // Start and end are each turned into byte offsets and subtracted, because the length counts
    // UTF-16 units too and substr wants bytes.
    EXPECT_EQ(meIshmael, text->substr(core::byteOffsetForUtf16(*text, stretched.location),
                                      core::byteOffsetForUtf16(*text, stretched.location + stretched.length) -
                                          core::byteOffsetForUtf16(*text, stretched.location)));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return selection.magnifyView().isHidden(); }, 10));
    EXPECT_TRUE(selection.highlightView().showDragHandles());
    // The two controls take turns: textControl with its three commands while something is
    // selected, shareControl alone while nothing is. The reverse is checked further down, once the
    // selection is cleared.
    EXPECT_FALSE(panel->textControl->isHidden());
    EXPECT_TRUE(panel->shareControl->isHidden());
    EXPECT_TRUE(menu.isMenuVisible()) << "the menu at the selection";
    // The highlight's rectangle is in the selection view's coordinates and the menu's target in
    // the window's, so the first is converted before they are compared.
    EXPECT_EQ(ui::PopoverController::rectInWindow(selection, selection.highlightView().encompassingRect()),
              menu.targetRectInWindow());
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(window->snapshotPNG(artifact("reader-passage-selection.png")));

    // Select All: the menu waits half a second, then offers Copy alone; one word shows it at once.
    const auto chosen = std::chrono::steady_clock::now();
    menu.choose(ui::EditAction::SelectAll);
    EXPECT_TRUE(panel->textView->areAllWordsSelected());
    // Runs what is already due. Without it, a menu wrongly shown on the next turn of the loop
    // would pass the check below unseen.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(menu.isMenuVisible()) << "not at once";
    EXPECT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 10));
    // A busy machine may show the menu late, so only the lower limit is strict; the 0.01 allows
    // for small differences between clocks.
    EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - chosen).count(),
              FVTextDetailView::kAllSelectedMenuDelay - 0.01)
        << "the menu came before half a second";
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy}), menu.offeredActions());
    panel->textView->setSelectedRange(word);
    EXPECT_TRUE(menu.isMenuVisible());

    // The commands, with the test as the panel's delegate.
    CommandRecorder commands;
    // The panel gets a bare pointer to a local that is destroyed before the panel is, so the
    // delegate has to be set back to null at the end of the test.
    panel->setDelegate(&commands);
    choose(*panel->textControl, FVTextDetailView::Define);
    choose(*panel->textControl, FVTextDetailView::Annotate);
    choose(*panel->textControl, FVTextDetailView::Share);
    // "Call me " takes 8 units, so the range starts 8 before "Ishmael"; its length of 7 leaves out
    // the blank at the end.
    const core::Range callMe{word.location - 8, 7};  // "Call me" before "Ishmael"
    panel->textView->setSelectedRange(callMe);
    choose(*panel->textControl, FVTextDetailView::Share);
    // A location of FVBookNotFound with length 0 is how an empty selection is written; 0 as
    // location would mean the start of the passage.
    panel->textView->setSelectedRange({static_cast<std::size_t>(FVBookNotFound), 0});
    EXPECT_TRUE(panel->textControl->isHidden());
    EXPECT_FALSE(panel->shareControl->isHidden()) << "only the share control with nothing selected";
    choose(*panel->shareControl, 0);
    EXPECT_EQ((std::vector<std::string>{"Ishmael"}), commands.definitions);
    EXPECT_EQ((std::vector<core::Range>{word}), commands.annotations);
    // One selected word is a passage too; with nothing selected the book itself is shared.
    EXPECT_EQ((std::vector<std::optional<std::string>>{std::string("Ishmael"), std::string("Call me"), std::nullopt}),
              commands.shares);
    // Each control drops its chosen segment a moment after the command. Waiting for both also lets
    // those late steps run while the panel and its delegate are still there.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] {
            return panel->textControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment &&
                   panel->shareControl->selectedSegmentIndex() == ui::SegmentedControl::NoSegment;
        },
        10));
    panel->setDelegate(nullptr);
}

// The dictionary panel in a popover over a book, against a loopback dictionary.
class DictionaryEndToEnd : public SelectionEndToEnd {
protected:
    void SetUp() override {
        // The base comes first because it starts the defaults afresh; the address and the forced
        // reachability are then put on top. The base TearDown takes both away again.
        SelectionEndToEnd::SetUp();
        net::Reachability::setReachableForTesting(true);
        core::UserDefaults::standard().setObject(core::Value(server.base()), FVWebServiceWordDictionary::DictionaryAddressKey);
        // The plural and two cut-down forms of it answer with no definitions, and only "berry" has
        // any. A lookup of "berries" that ends in "a small fruit" therefore shows that the
        // singular was reached by way of the other forms.
        server.set("/define/berries", reply({}));
        server.set("/define/berrie", reply({}));
        server.set("/define/berri", reply({}));
        server.set("/define/berry", reply({{"WordNet", "a small fruit"}, {"Webster", "line one\n\nline two"}, {"Other", "third"}}));
        // A word the server knows but has no definitions for, which is a different case from a
        // failed request.
        server.set("/define/glass", reply({}));
    }
    // Builds the service's XML answer. Names and texts go in as they are, so a caller who wants
    // markup in a definition must escape it first, as the hostile definition does. An empty list
    // gives a well-formed answer that holds no definition.
    static testsupport::Reply reply(const std::vector<std::pair<std::string, std::string>>& definitions) {
        std::string xml = "<?xml version=\"1.0\"?><WordDefinition><Definitions>";
        for (const auto& [source, text] : definitions)
            xml += "<Definition><Dictionary><Name>" + source + "</Name></Dictionary><WordDefinition>" + text +
                   "</WordDefinition></Definition>";
        testsupport::Reply r;
        r.contentType = "text/xml";
        r.body = xml + "</Definitions></WordDefinition>";
        return r;
    }
    // Unlike the passage panel this one is a view controller itself and needs no carrier. Without
    // a word, or with blanks, it opens to wait for input. The caller shares ownership, and so must
    // let go of its pointer before it can check that a closed panel is destroyed.
    std::shared_ptr<FVWordDictionaryController> present(FVBookController& reader, const std::optional<std::string>& word) {
        auto panel = std::make_shared<FVWordDictionaryController>(word);
        FVViewControllerAdditions::presentViewController(panel, reader, FVViewControllerAdditions::Anchor(*reader.outlets().gestureView),
                                                         false);
        return panel;
    }
    // The text the page shows now, or an empty string while there is no definition view. Tests ask
    // for it again and again inside a wait, as a page may still be loading or sliding in.
    static std::string shown(FVWordDictionaryController& panel) {
        return panel.definitionView() ? panel.definitionView()->evaluateScript("document.body.innerText") : "";
    }
    // Counts the web views in the container and passes over its other children. A slide has the
    // old page and the new one there together, so a count of 1 tells that the old one has been
    // taken away.
    static std::size_t pages(FVWordDictionaryController& panel) {
        std::size_t n = 0;
        for (const auto& sub : panel.definitionContainerView->subviews())
            if (dynamic_cast<ui::WebView*>(sub.get())) ++n;
        return n;
    }
    // Typed into the search bar, then Return, as the reader searches.
    static void search(FVWordDictionaryController& panel, const std::string& word) {
        // setText alone starts no search. Return in a GTK entry emits "activate", so sending that
        // signal goes the way a typed word goes.
        panel.searchBar->setText(word);
        g_signal_emit_by_name(panel.searchBar->textField().entryWidget(), "activate");
    }
    static void press(const std::shared_ptr<ui::BarButtonItem>& item) {
        ASSERT_TRUE(item && item->widget());
        // An emitted signal reaches its handlers even if the button is insensitive, so the tests
        // check isEnabled separately instead of relying on a press to do nothing.
        g_signal_emit_by_name(item->widget(), "clicked");
    }
    // The spinner's indicator, while it is the right button.
    static ui::ActivityIndicatorView* spinner(FVWordDictionaryController& panel) {
        // Both are needed: the gesture view may be there while the bar no longer shows the
        // spinner. The indicator is a sibling of the gesture view, hence the way up to their
        // common parent and down again.
        if (!panel.navigationItem().rightBarButtonItem() || !panel.spinnerGestureView()) return nullptr;
        auto holder = panel.spinnerGestureView()->superview();
        if (!holder) return nullptr;
        for (const auto& sub : holder->subviews())
            if (auto* indicator = dynamic_cast<ui::ActivityIndicatorView*>(sub.get())) return indicator;
        return nullptr;
    }
    // A tap on the spinner, through its gesture view's pointer feed: the stop sheet it shows.
    static std::shared_ptr<ui::ActionSheet> tapSpinner(FVWordDictionaryController& panel) {
        FVGestureView* gesture = panel.spinnerGestureView();
        if (!gesture) return nullptr;
        // The number of sheets before the tap is noted because the sheet comes on a later turn of
        // the loop. Once there are more, the last is the new one. A press and release on one spot
        // count as a tap; null means there was no spinner, or no sheet within 5 seconds.
        const std::size_t before = ui::ActionSheet::visibleSheets().size();
        const ui::Point middle = gesture->bounds().center();
        gesture->pointerFeed().pointerPressed(middle);
        gesture->pointerFeed().pointerReleased(middle);
        if (!core::runMainLoopUntil([&] { return ui::ActionSheet::visibleSheets().size() > before; }, 5)) return nullptr;
        return ui::ActionSheet::visibleSheets().back();
    }
    std::shared_ptr<FVBookController> openBook(SimulatedRun& run) {
        // copy_file throws if the target is already there, so a test can call this only once.
        fs::copy_file(core::Bundle::main().pathForResource("default", "epub").value_or(""), dir.file("book.epub"));
        return open(run, dir.file("book.epub"));
    }
    // Part of the fixture, so it is there before SetUp stores its address and it outlives the run
    // inside the test body, lookups still held included.
    testsupport::Server server;
};

// Follows one answer of three definitions forward and back. The position label and the buttons
// change at once with a press, so they are checked without turning the loop; the page slides in
// later and is waited for.
TEST_F(DictionaryEndToEnd, PagesThroughDefinitions) {
    SimulatedRun run;
    run.settle();
    auto reader = openBook(run);
    ASSERT_TRUE(reader);
    auto panel = present(*reader, std::string("berries"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !panel->dictionary().defining() && panel->isViewLoaded(); }, 10));
    EXPECT_EQ("Dictionary", panel->title());
    EXPECT_EQ("berries", panel->searchBar->text());
    EXPECT_EQ("Enter word to define", panel->searchBar->placeholder());
    // A lookup that has ended does not yet mean a page that shows it: the web view still has to
    // load the definition, so the text gets a wait of its own.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("a small fruit") != std::string::npos; }, 10));
    EXPECT_NE(std::string::npos, shown(*panel).find("WordNet"));
    EXPECT_EQ("1/3", panel->idxLabel->text());
    EXPECT_FALSE(panel->prevControl->isEnabled());
    EXPECT_TRUE(panel->nextControl->isEnabled());
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(artifact("dictionary-panel.png")));

    press(panel->nextControl);
    EXPECT_EQ("2/3", panel->idxLabel->text());
    // No page waiting and one web view left mean the slide is over. Before that, the text read
    // could belong to either page.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->waitingPages() == 0 && pages(*panel) == 1; }, 10));
    EXPECT_NE(std::string::npos, shown(*panel).find("line one\n\nline two")) << shown(*panel);
    press(panel->nextControl);
    EXPECT_EQ("3/3", panel->idxLabel->text());
    EXPECT_FALSE(panel->nextControl->isEnabled());
    press(panel->prevControl);
    EXPECT_EQ("2/3", panel->idxLabel->text());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->waitingPages() == 0 && pages(*panel) == 1; }, 10));

    // Another word with no definitions.
    search(*panel, "glass");
    // "glass" is served with an empty list, so the panel must say that nothing was found, and hide
    // the label, as there is no position to show.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("No Definitions Found") != std::string::npos; }, 10));
    EXPECT_TRUE(panel->idxLabel->isHidden());
}

// Ends a lookup in two ways: by the reader, through the sheet behind the spinner, and by a network
// that is down when the search starts.
TEST_F(DictionaryEndToEnd, StoppingAndErrors) {
    SimulatedRun run;
    run.settle();
    auto reader = openBook(run);
    ASSERT_TRUE(reader);
    testsupport::Reply held = reply({{"A", "berries"}});
    // The server takes a held request but keeps the answer back until release, so the lookup stays
    // under way for as long as the test needs the spinner. This reply takes the place of the empty
    // one from SetUp.
    held.hold = true;
    server.set("/define/berries", held);
    auto panel = present(*reader, std::string("berries"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.held("/define/berries") == 1 && panel->isViewLoaded(); }, 10));
    ASSERT_TRUE(spinner(*panel)) << "the spinner";
    EXPECT_TRUE(spinner(*panel)->isAnimating());
    auto sheet = tapSpinner(*panel);
    ASSERT_TRUE(sheet);
    EXPECT_EQ("Stop definition of 'berries' in dictionary?", sheet->title());
    // "Continue Definition" changes nothing; "Stop Definition" stops.
    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(sheet->cancelButtonIndex()), "clicked");
    // Lets whatever the cancel button set off run first, so that a lookup stopped by mistake would
    // be seen by the next check.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_TRUE(panel->dictionary().defining());
    // The first sheet was closed by its button, so a new tap is needed to get one that can still
    // be answered.
    sheet = tapSpinner(*panel);
    ASSERT_TRUE(sheet);
    g_signal_emit_by_name(sheet->buttonWidgetAtIndex(sheet->destructiveButtonIndex()), "clicked");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("No Definitions Found") != std::string::npos; }, 10));
    EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
    server.release("/define/berries");

    // The network is down: the alert, then the panel with the word and no spinner.
    net::Reachability::setReachableForTesting(false);
    search(*panel, "cherry");
    // Checked with no wait: the search looks at reachability first, and the alert has to be up by
    // the time it returns.
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ("Error!", ui::AlertView::visibleAlerts().back()->title());
    ui::AlertView::visibleAlerts().back()->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ("cherry", panel->searchBar->text());
    EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
}

}  // namespace

namespace {

// Puts one search on top of another while the server holds the answers. In each case the panel
// must follow the newest word only, and an earlier lookup must neither show its result nor leave
// the spinner behind.
TEST_F(DictionaryEndToEnd, NewWordsWhileLookupsAreHeld) {
    SimulatedRun run;
    run.settle();
    auto reader = openBook(run);
    ASSERT_TRUE(reader);
    // Opened with no word, or with blanks only: the search bar waits for one, the page is
    // empty, and nothing is asked.
    std::shared_ptr<FVWordDictionaryController> panel;
    for (const std::optional<std::string>& word : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
        SCOPED_TRACE(word ? "blanks" : "no word");
        if (panel) {
            FVViewControllerAdditions::dismissAllPopovers();
            // The first panel's popover has to be gone before the second opens, or the checks on
            // focus and on an empty page could meet the wrong one.
            ASSERT_TRUE(core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 5));
        }
        panel = present(*reader, word);
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] { return panel->isViewLoaded() && panel->definitionView() && !panel->definitionView()->isLoading(); }, 10));
        EXPECT_TRUE(core::runMainLoopUntil([&] { return panel->searchBar->isFirstResponder(); }, 5));
        EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
        // innerText may hold blanks and line breaks even for an empty page, so the page counts as
        // empty when no other character is found.
        EXPECT_EQ(std::string::npos, shown(*panel).find_first_not_of(" \n")) << "an empty page: " << shown(*panel);
        EXPECT_TRUE(panel->idxLabel->isHidden());
        EXPECT_TRUE(server.requests().empty());
    }

    testsupport::Reply heldBerries = reply({{"A", "berries"}});
    heldBerries.hold = true;
    server.set("/define/berries", heldBerries);
    testsupport::Reply heldCherry = reply({{"C", "cherry"}});
    heldCherry.hold = true;
    server.set("/define/cherry", heldCherry);
    search(*panel, "berries");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.held("/define/berries") == 1; }, 10));
    EXPECT_TRUE(panel->navigationItem().rightBarButtonItem()) << "the spinner";

    // Another word while berries is held: an empty page, never "No Definitions Found".
    search(*panel, "cherry");
    // The wrong text might show for a moment only, so it is looked for at each look of both waits
    // below instead of once at the end.
    bool sawNothingFound = false;
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (shown(*panel).find("No Definitions Found") != std::string::npos) sawNothingFound = true;
            return server.held("/define/cherry") == 1 && panel->waitingPages() == 0;
        },
        10));
    EXPECT_EQ(std::string::npos, shown(*panel).find_first_not_of(" \n")) << "flipped to the empty page: " << shown(*panel);
    // Cherry is answered while berries is still held. The order shows that the stopped lookup does
    // not block the new one.
    server.release("/define/cherry");
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            if (shown(*panel).find("No Definitions Found") != std::string::npos) sawNothingFound = true;
            return shown(*panel).find("cherry") != std::string::npos;
        },
        10));
    EXPECT_FALSE(sawNothingFound) << "the stopped lookup showed nothing";
    EXPECT_EQ("1/1", panel->idxLabel->text());
    EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
    server.release("/define/berries");

    // Blanks while a lookup is held: the empty page and no spinner.
    server.set("/define/berries", heldBerries);
    search(*panel, "berries");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return server.held("/define/berries") >= 1; }, 10));
    search(*panel, "   ");
    // The spinner must go as soon as blanks are searched, so this comes before the loop is turned
    // again.
    EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->waitingPages() == 0; }, 10));
    // Past a slide's length and frames after it: a page that was to come has come.
    ASSERT_TRUE(testsupport::waitPastTimers(FVWordDictionaryController::kSlideDuration));
    ASSERT_TRUE(testsupport::waitForFrames(GTK_WIDGET(ui::Window::keyWindow()->gtkWindow()), 2));
    EXPECT_EQ(std::string::npos, shown(*panel).find_first_not_of(" \n")) << "an empty page: " << shown(*panel);

    // Closing the panel while a page loads and a lookup is held: nothing reaches it.
    search(*panel, "berries");
    FVViewControllerAdditions::dismissAllPopovers();
    // With the popover closed and the test's own pointer reset, nothing should own the panel. If
    // the weak pointer does not expire, a pending page load or lookup still keeps it alive.
    std::weak_ptr<FVWordDictionaryController> gone = panel;
    panel.reset();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return gone.expired(); }, 10));
    // Each release lets held answers go and tells whether there were any, so the empty loop runs
    // until none is left. The half second after it gives those answers time to come in with the
    // panel gone.
    while (server.release("/define/berries")) {
    }
    core::runMainLoopFor(0.5);
}

TEST_F(DictionaryEndToEnd, QuickStepsAndHostileDefinitions) {
    SimulatedRun run;
    run.settle();
    auto reader = openBook(run);
    ASSERT_TRUE(reader);
    server.set("/define/six", reply({{"S", "definition 1"}, {"S", "definition 2"}, {"S", "definition 3"},
                                     {"S", "definition 4"}, {"S", "definition 5"}, {"S", "definition 6"}}));
    auto panel = present(*reader, std::string("six"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("definition 1") != std::string::npos; }, 15));
    // Five presses in a row, from 1 to 6, with no turn of the loop in between. The label keeps up
    // at once, while the pages pile up and have to sort themselves out afterwards, ending on the
    // sixth.
    for (int i = 0; i < 5; ++i) press(panel->nextControl);
    EXPECT_EQ("6/6", panel->idxLabel->text());
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            return panel->waitingPages() == 0 && pages(*panel) == 1 &&
                   shown(*panel).find("definition 6") != std::string::npos;
        },
        15))
        << pages(*panel) << " pages, showing " << shown(*panel);
    // Past a slide's length and frames after it: a slide still running has ended.
    ASSERT_TRUE(testsupport::waitPastTimers(FVWordDictionaryController::kSlideDuration));
    ASSERT_TRUE(testsupport::waitForFrames(GTK_WIDGET(ui::Window::keyWindow()->gtkWindow()), 2));
    EXPECT_EQ(1u, pages(*panel)) << "every slide took away the page it replaced";

    // A definition from the network with a script, a handler, links that connect ahead, a
    // picture, a style sheet and a link to follow, all of another host than the service's.
    testsupport::ConnectionListener listener;
    const std::string elsewhere = listener.base();
    // The markup is escaped so that it passes through the XML as text and becomes tags again only
    // once parsed. "<" is replaced before ">"; the second pass leaves the first one's "&lt;"
    // alone, since it holds no ">". The "%@ %d" at the end would be lost or changed if the
    // definition were ever used as a format.
    const std::string hostile =
        core::replaceAll(core::replaceAll(listener.connectingLinks(), "<", "&lt;"), ">", "&gt;") +
        "&lt;script&gt;window.folivoMarker=1&lt;/script&gt;"
        "&lt;img src='" + elsewhere + "/picture.png' onerror='window.folivoMarker=2'&gt;"
        "&lt;link rel='stylesheet' href='" + elsewhere + "/style.css'&gt;"
        "&lt;a id='away' href='" + elsewhere + "/away'&gt;away&lt;/a&gt; %@ %d";
    server.set("/define/hostile", reply({{"Source %@", hostile}}));
    search(*panel, "hostile");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("away") != std::string::npos; }, 15));
    auto page = panel->definitionView();
    ASSERT_TRUE(page->waitUntilDrawn(10));
    // The script would set the marker to 1 and the picture's error handler to 2. Reading
    // "undefined" means neither of them ran.
    EXPECT_EQ("undefined", page->evaluateScript("String(window.folivoMarker)"));
    EXPECT_EQ("0", page->evaluateScript("document.querySelectorAll('link').length")) << "no link reached the page";
    const std::string url = page->currentURL();
    // The click is made from a script, as a reader's click on the link would do; the 1 at the end
    // gives the script a plain value to answer with.
    page->evaluateScript("document.getElementById('away').click(); 1");
    ASSERT_TRUE(page->waitUntilDrawn(10));
    ASSERT_TRUE(listener.touch());
    EXPECT_EQ(url, page->currentURL()) << "the link leaves the page where it is";
    EXPECT_NE(std::string::npos, shown(*panel).find("away")) << shown(*panel);
    EXPECT_NE(std::string::npos, shown(*panel).find("%@ %d")) << "kept as text";
    EXPECT_NE(std::string::npos, shown(*panel).find("Source %@")) << "the source in its place";
    // The listener stands in for the other host. No connection means that the picture, the style
    // sheet, the links and the click all stayed without a request.
    EXPECT_EQ(0, listener.connections());
}

// With no online dictionary set, the panel answers from the WordNet database, offline: a
// plural finds its singular's senses, one page each, and a word WordNet does not know finds
// none, without an error.
TEST_F(DictionaryEndToEnd, WithoutAnAddressWordNetAnswersOffline) {
    ASSERT_TRUE(fs::exists(std::string(FVWordNetWordDictionary::DefaultDatabasePath) + "/index.noun"))
        << "WordNet's database (wordnet-base, installed by scripts/setup)";
    SimulatedRun run;
    run.settle();
    auto reader = openBook(run);
    ASSERT_TRUE(reader);
    // SetUp has stored the loopback server's address, so it is overwritten before the panel is
    // made. Reachability is turned off too: an answer can then come from the local database alone.
    core::UserDefaults::standard().setObject(core::Value(""), FVWebServiceWordDictionary::DictionaryAddressKey);
    net::Reachability::setReachableForTesting(false);
    auto panel = present(*reader, std::string("whales"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !panel->dictionary().defining() && panel->isViewLoaded(); }, 10));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("a very large person") != std::string::npos; }, 10))
        << shown(*panel);
    EXPECT_NE(std::string::npos, shown(*panel).find("WordNet"));
    EXPECT_NE(std::string::npos, shown(*panel).find("noun"));
    EXPECT_EQ("1/3", panel->idxLabel->text()) << "two senses as a noun, one as a verb";
    EXPECT_TRUE(panel->nextControl->isEnabled());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    press(panel->nextControl);
    EXPECT_EQ("2/3", panel->idxLabel->text());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->waitingPages() == 0 && pages(*panel) == 1; }, 10));
    EXPECT_NE(std::string::npos, shown(*panel).find("cetacean")) << shown(*panel);
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(artifact("dictionary-wordnet.png")));
    press(panel->nextControl);
    EXPECT_EQ("3/3", panel->idxLabel->text());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->waitingPages() == 0 && pages(*panel) == 1; }, 10));
    EXPECT_NE(std::string::npos, shown(*panel).find("verb")) << shown(*panel);

    search(*panel, "whale");
    // The label stood at "3/3" from the step before, so a return to "1/3" shows that the new
    // word's answer is in and that the old one is not being read.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->idxLabel->text() == "1/3" && !panel->idxLabel->isHidden(); }, 10));
    search(*panel, "zorblaxian");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("No Definitions Found") != std::string::npos; }, 10));
    EXPECT_TRUE(panel->idxLabel->isHidden());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty()) << "no error for a word WordNet does not know";
}

// Runs three ways a lookup can fail through the same steps. In each the reader gets one alert,
// keeps the panel with the word still in it and the book at its place, and can search again from
// the same panel.
TEST_F(DictionaryEndToEnd, WhatTheReaderSeesWhenTheServiceCannotAnswer) {
    SimulatedRun run;
    run.settle();
    auto reader = openBook(run);
    ASSERT_TRUE(reader);
    server.set("/define/word", [] {
        testsupport::Reply r;
        r.contentType = "text/html";
        // HTML with a br that is never closed is not well-formed XML, so the request succeeds and
        // the parsing fails.
        r.body = "<html><body>Server error<br></body></html>";
        return r;
    }());
    std::string goneAddress;
    {
        // This server lives only to the end of the block. Its address then has the right form but
        // no server behind it.
        testsupport::Server gone;
        goneAddress = gone.base();
    }
    struct Case {
        const char* name;
        std::function<void()> set;
        std::string message;  // empty: the connection's own
        std::size_t requests;
    };
    // The number is how many requests must reach the fixture's server: none when the network is
    // off or the address belongs to the vanished server, and one for the broken reply, which must
    // not be followed by tries of other forms of the word. The last case needs no setting, as
    // /define/word already serves that reply.
    const Case cases[] = {
        {"reachability off", [] { net::Reachability::setReachableForTesting(false); },
         "Network must be available for online dictionary lookups.", 0},
        {"a server that has gone", [&] {
             core::UserDefaults::standard().setObject(core::Value(goneAddress), FVWebServiceWordDictionary::DictionaryAddressKey);
         },
         "", 0},
        {"a reply that is not XML", [] {}, "Error parsing dictionary data.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a working service and then breaks one thing, so no case depends on
        // what the one before it left.
        net::Reachability::setReachableForTesting(true);
        core::UserDefaults::standard().setObject(core::Value(server.base()), FVWebServiceWordDictionary::DictionaryAddressKey);
        c.set();
        // The server lives through all the cases, and the search that ends each of them adds
        // requests, so only the difference is compared.
        const std::size_t before = server.requests().size();
        const auto bookView = reader->bookView();
        const int section = reader->section();
        auto panel = present(*reader, std::string("word"));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !ui::AlertView::visibleAlerts().empty(); }, 15));
        auto alert = ui::AlertView::visibleAlerts().back();
        EXPECT_EQ("Error!", alert->title());
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, alert->message());
        }
        EXPECT_FALSE(alert->message().empty());
        EXPECT_EQ(c.requests, server.requests().size() - before);
        g_signal_emit_by_name(alert->buttonWidgetAtIndex(0), "clicked");
        ASSERT_TRUE(core::runMainLoopUntil([&] { return ui::AlertView::visibleAlerts().empty(); }, 5));
        ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->isViewLoaded(); }, 5));
        EXPECT_EQ("word", panel->searchBar->text());
        EXPECT_FALSE(panel->navigationItem().rightBarButtonItem());
        EXPECT_FALSE(panel->dictionary().defining());
        EXPECT_EQ(std::string::npos, shown(*panel).find_first_not_of(" \n")) << "an empty page: " << shown(*panel);
        // Closing the alert must close nothing else: the popover, its panel and the page view
        // under it are checked one by one.
        ASSERT_FALSE(FVViewControllerAdditions::allPopovers().empty());
        EXPECT_TRUE(FVViewControllerAdditions::allPopovers().back()->isPopoverVisible());
        EXPECT_TRUE(panel->view()->window()) << "the panel stays open";
        EXPECT_EQ(bookView, reader->bookView()) << "the book stays open";
        EXPECT_EQ(section, reader->section()) << "at its place";
        // Once the service answers again, a new search goes through.
        net::Reachability::setReachableForTesting(true);
        core::UserDefaults::standard().setObject(core::Value(server.base()), FVWebServiceWordDictionary::DictionaryAddressKey);
        // The same panel is used again, which shows that the failed lookup left it able to start a
        // new one.
        search(*panel, "berries");
        EXPECT_TRUE(core::runMainLoopUntil([&] { return shown(*panel).find("a small fruit") != std::string::npos; }, 15));
        FVViewControllerAdditions::dismissAllPopovers();
        ASSERT_TRUE(core::runMainLoopUntil([] { return FVViewControllerAdditions::allPopovers().empty(); }, 5));
    }
}

}  // namespace

namespace {

// The centre of the first paragraph of the page for which test (a script expression over `t`,
// the paragraph's text) holds, in the page view's coordinates.
std::optional<ui::Point> pointOfParagraph(FVEPUBBookView& page, const std::string& test) {
    // Only innermost blocks count: one that holds another block, a link or a picture is passed
    // over, so the point falls on plain text. Blocks without size or partly outside the window are
    // skipped too. The point lies in the middle across, and down by half the height but at most
    // 20: 12 down for a block 24 high, 20 for one 200 high. That keeps it near the first lines.
    // The test is pasted into the script as it is.
    const std::string answer = page.js(
        "(function(){var ps=document.querySelectorAll('p, div');for(var k=0;k<ps.length;k++){var t=ps[k].textContent;"
        "if(ps[k].querySelector('p, div, a, img'))continue;if(!(" + test + "))continue;var b=ps[k].getBoundingClientRect();"
        "if(b.width<=0||b.height<=0||b.top<0||b.bottom>window.innerHeight||b.left<0||b.right>window.innerWidth)continue;"
        "return (b.left+b.width/2)+','+(b.top+Math.min(b.height/2,20));}return '';})()");
    const auto comma = answer.find(',');
    if (comma == std::string::npos) return std::nullopt;
    return ui::Point{std::stod(answer.substr(0, comma)), std::stod(answer.substr(comma + 1))};
}

// What the page answers at the point once the page view's own scripts of a fresh section are
// done (a script asked for meanwhile is answered empty).
int settledHighlight(FVEPUBBookView& page, ui::Point at, std::any& token) {
    int type = FVBookViewObjectNone;
    // Asks again on each look until the answer is something other than FVBookViewObjectNone, for
    // up to 5 seconds. The wait's own result is dropped, because type keeps the last answer and
    // already tells the caller. The token belongs to that same last try.
    core::runMainLoopUntil([&] { return (type = page.highlight(false, at, &token)) != FVBookViewObjectNone; }, 5);
    return type;
}

// Goes through the first sections of the book until one shows such a paragraph.
std::optional<ui::Point> findParagraph(FVBookController& reader, FVEPUBBookView& page, const std::string& test,
                                       bool (*rendered)(FVBookController&, double)) {
    for (int section = 0; section < std::min(15, reader.positionState().sectionCount); ++section) {
        // The section already open is searched as it stands; going to it again would only reload
        // what is there. A section that does not come, or does not render, ends the search with
        // nothing found, which the caller's assertion then reports.
        if (section != reader.section()) {
            reader.bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithReadPosition(section));
            if (!core::runMainLoopUntil([&] { return reader.section() == section; }, 60)) return std::nullopt;
            if (!rendered(reader, 60)) return std::nullopt;
        }
        if (auto at = pointOfParagraph(page, test)) return at;
    }
    return std::nullopt;
}

TEST_F(SelectionEndToEnd, UnbreakableJapaneseShowsInTheWebPage) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/internallinks.epub");
    fs::copy_file(corpus + "/epub/internallinks.epub", dir.file("internallinks.epub"));
    SimulatedRun run;
    run.settle();
    auto reader = open(run, dir.file("internallinks.epub"));
    ASSERT_TRUE(reader);
    auto* page = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(page);
    // The script asks for more than 60 characters, at least one kana or Chinese character, and no
    // blank inside once the ends are trimmed. The doubled backslashes leave single ones for the
    // script's regular expression.
    const auto at = findParagraph(*reader, *page, "t.length>60&&/[\\u3040-\\u30ff\\u4e00-\\u9fff]/.test(t)&&!/\\s/.test(t.trim())",
                                  &SelectionEndToEnd::rendered);
    ASSERT_TRUE(at) << "a Japanese paragraph without blanks";
    // The page view finds no word in text without blanks, so the paragraph is read from the page
    // itself here; the panel gets it as the reading screen would hand it over.
    std::any token;
    // These are the values the panel gets if the page view finds no text: left to right, with no
    // word selected.
    bool ltr = true;
    core::Range word{static_cast<std::size_t>(FVBookNotFound), 0};
    std::optional<std::string> text;
    if (settledHighlight(*page, *at, token) == FVBookViewObjectText) text = page->textAtPoint(*at, token, &ltr, &word);
    if (!text)
        text = page->js("(function(){var e=document.elementFromPoint(" + std::to_string(at->x) + "," +
                        std::to_string(at->y) + ");return e?e.textContent:'';})()");
    ASSERT_TRUE(text && !text->empty());
    auto panel = presentPassage(*reader, *text, ltr, word, token);
    // Without blanks the passage has no words for the text view to lay out and select, so the
    // panel turns to its web view. The share control stays hidden, as textControl serves the
    // page's own selection.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !panel->webView->isHidden(); }, 5));
    EXPECT_TRUE(panel->shareControl->isHidden());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textControl->isEnabled() && !panel->webView->isLoading(); }, 40));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return panel->webView->presentationAlpha() >= 1.0; }, 10));
    EXPECT_EQ(*text, panel->js("document.getElementById('passage').textContent"));
    core::runMainLoopFor(0.3);
    panel->webView->waitUntilDrawn(5.0);
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(artifact("reader-passage-web.png")));
    const gfx::Image shot = panel->webView->snapshotImage();
    ASSERT_TRUE(shot);
    EXPECT_TRUE(shot.writePNG(artifact("reader-passage-web-page.png")));

    // The commands read the page's selection in UTF-16 units of the passage.
    CommandRecorder commands;
    panel->setDelegate(&commands);
    choose(*panel->textControl, FVTextDetailView::Annotate);
    // Selects units 5 to 12 of the passage's text node from a script. DOM offsets count UTF-16
    // units, as core::Range does, so the panel should report location 5 and length 7.
    panel->js("(function(){var t=document.getElementById('passage').firstChild;var r=document.createRange();"
              "r.setStart(t,5);r.setEnd(t,12);var s=window.getSelection();s.removeAllRanges();s.addRange(r);return 1;})()");
    choose(*panel->textControl, FVTextDetailView::Annotate);
    choose(*panel->textControl, FVTextDetailView::Define);
    choose(*panel->textControl, FVTextDetailView::Share);
    // The units are turned into bytes to cut the expected text out of the UTF-8 string. If all the
    // characters up to there are kana, at 3 bytes each, unit 5 is byte 15 and unit 12 is byte 36:
    // 21 bytes for seven characters.
    const std::size_t from = core::byteOffsetForUtf16(*text, 5), to = core::byteOffsetForUtf16(*text, 12);
    const std::string seven = text->substr(from, to - from);
    const core::Range none{static_cast<std::size_t>(FVBookNotFound), 0};
    EXPECT_EQ((std::vector<core::Range>{none, core::Range{5, 7}}), commands.annotations) << "nothing selected, then 5 to 12";
    EXPECT_EQ((std::vector<std::string>{seven}), commands.definitions);
    EXPECT_EQ((std::vector<std::optional<std::string>>{seven}), commands.shares);
    panel->setDelegate(nullptr);
}

TEST_F(SelectionEndToEnd, ArabicPassageRunsRightToLeft) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/regime-anticancer-arabic.epub");
    fs::copy_file(corpus + "/epub/regime-anticancer-arabic.epub", dir.file("arabic.epub"));
    SimulatedRun run;
    run.settle();
    auto reader = open(run, dir.file("arabic.epub"));
    ASSERT_TRUE(reader);
    auto* page = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(page);
    // This pattern asks for a blank inside the paragraph, the opposite of the Japanese one, so
    // that the passage has words and is shown in the text view.
    const auto at = findParagraph(*reader, *page, "t.length>80&&/[\\u0600-\\u06ff]/.test(t)&&/\\s/.test(t.trim())",
                                  &SelectionEndToEnd::rendered);
    ASSERT_TRUE(at) << "an Arabic paragraph";
    std::any token;
    ASSERT_EQ(FVBookViewObjectText, settledHighlight(*page, *at, token));
    // Starts as true, so that false can only come from the page's answer and not from a value that
    // was never set.
    bool ltr = true;
    core::Range word;
    const auto text = page->textAtPoint(*at, token, &ltr, &word);
    ASSERT_TRUE(text);
    EXPECT_FALSE(ltr) << "the page answers right to left";
    auto panel = presentPassage(*reader, *text, ltr, word, token);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
    ASSERT_TRUE(panel->webView->isHidden());
    // Read from right to left, the first word's right edge should meet the right edge of the
    // content; half a unit is left for rounding.
    EXPECT_NEAR(panel->textView->contentFrame().maxX(), panel->textView->frameForItemAtIndex(0).maxX(), 0.5)
        << "the first word stands against the right margin";
}

TEST_F(SelectionEndToEnd, PicturePanelOverTheReadingScreen) {
    const std::string folder = dir.file("picture-book");
    epubtest::writeBook(folder, {{"one.xhtml", "<p>Before the picture.</p><p><img id=\"pic\" src=\"pic.png\" "
                                               "width=\"200\" height=\"150\" alt=\"\"/></p><p>After it.</p>"}});
    // The picture goes into the folder after writeBook has made it and before packBook packs it;
    // written any later, it would be missing from the book.
    ASSERT_TRUE(testsupport::redBlueHalves(200, 150).writePNG(folder + "/OPS/pic.png"));
    epubtest::packBook(folder, dir.file("picture.epub"));
    SimulatedRun run;
    run.settle();
    auto reader = open(run, dir.file("picture.epub"));
    ASSERT_TRUE(reader);
    auto* page = dynamic_cast<FVEPUBBookView*>(reader->bookView().get());
    ASSERT_TRUE(page);
    const std::string answer = page->js(
        "(function(){var e=document.getElementById('pic');if(!e)return '';var b=e.getBoundingClientRect();"
        "return (b.left+b.width/2)+','+(b.top+b.height/2);})()");
    const auto comma = answer.find(',');
    ASSERT_NE(std::string::npos, comma) << answer;
    const ui::Point at{std::stod(answer.substr(0, comma)), std::stod(answer.substr(comma + 1))};
    std::any token;
    // As with text, highlight names the kind of thing at the point and fills the token that
    // imageAtPoint takes next.
    ASSERT_EQ(FVBookViewObjectImage, page->highlight(false, at, &token));
    const gfx::Image picture = page->imageAtPoint(at, token);
    ASSERT_TRUE(picture);

    auto panel = FVImageDetailView::loadFromInterface();
    auto holder = std::make_shared<ui::ViewController>();
    holder->setView(panel);
    FVViewControllerAdditions::presentViewController(holder, *reader,
                                                     FVViewControllerAdditions::Anchor(*reader->outlets().gestureView), false);
    EXPECT_TRUE(panel->toolbar->items().empty()) << "Copy alone on the desktop";
    // The menu is asked for before there is a picture. Nothing may show yet, but the request has
    // to be remembered, since no second one is made before the menu is expected further down.
    panel->displayMenuControllerForImage();
    auto& menu = ui::MenuController::sharedMenuController();
    EXPECT_FALSE(menu.isMenuVisible()) << "no picture yet";
    std::weak_ptr<FVImageDetailView> weak = panel;
    core::Timer::scheduled(0, false, [weak, picture](core::Timer&) {
        if (auto p = weak.lock()) p->setImage(picture);
    });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return menu.isMenuVisible(); }, 5)) << "the waiting menu shows with the picture";
    EXPECT_EQ((std::vector<ui::EditAction>{ui::EditAction::Copy}), menu.offeredActions());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->imageView->presentationAlpha() >= 1.0; }, 5));
    core::runMainLoopFor(0.3);
    EXPECT_TRUE(ui::Window::keyWindow()->snapshotPNG(artifact("reader-picture-panel.png")));
    g_signal_emit_by_name(menu.buttonWidget(ui::EditAction::Copy), "clicked");
    const gfx::Image back = ui::Pasteboard::generalPasteboard().image();
    // Only the sizes are compared, which is enough to tell that the full picture was copied and
    // not a scaled one from the panel.
    EXPECT_EQ(picture.width(), back.width());
    EXPECT_EQ(picture.height(), back.height());
}

}  // namespace

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("SelectionRealInput");

// Adds nothing to its base. It is there for its name, the one given to ownDisplay above, which
// sets these tests apart from those that feed the pointer directly.
class SelectionRealInput : public SelectionEndToEnd {};

TEST_F(SelectionRealInput, HoldDragAndCopyWithTheXServersPointer) {
    fs::copy_file(core::Bundle::main().pathForResource("default", "epub").value_or(""), dir.file("book.epub"));
    SimulatedRun run;
    run.settle();
    auto reader = open(run, dir.file("book.epub"));
    ASSERT_TRUE(reader);
    // Long enough to scroll in the panel, so a drag that scrolled it would show.
    std::string passage = "Call me Ishmael. Some years ago, never mind how long precisely, I thought I would sail about.";
    for (int i = 0; i < 12; ++i) passage += " It is a way I have of driving off the spleen and regulating the circulation.";
    // "Call me " takes 8 units and "Ishmael" 7, hence the range. The passage comes from no page
    // here, so the token is empty.
    auto panel = presentPassage(*reader, passage, true, {8, 7}, std::any());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return panel->textView->presentationAlpha() >= 1.0; }, 5));
    // Real events go to whatever is on the screen at a place, so the popover itself must be
    // visible before any position is worked out.
    ASSERT_TRUE(core::runMainLoopUntil(
        [] {
            const auto& popovers = FVViewControllerAdditions::allPopovers();
            return !popovers.empty() && popovers.back()->isPopoverVisible();
        },
        5));
    auto* window = ui::Window::keyWindow();
    ASSERT_TRUE(window);
    testsupport::RealInput input(*window);
    ASSERT_TRUE(input.available());
    panel->displayMenuControllerForSelectedRange();
    auto& menu = ui::MenuController::sharedMenuController();
    auto& textView = *panel->textView;
    auto& selection = textView.selectionView();
    // Checked first, because in a passage that fits the panel the later check that the offset
    // stayed the same would prove nothing.
    ASSERT_GT(textView.scrollView().contentSize().height, textView.scrollView().bounds().height());
    const ui::Point offset = textView.scrollView().contentOffset();
    // Word frames are in the selection view's coordinates, while the input is aimed in the
    // window's. A rectangle without size carries a single point through the conversion.
    auto inWindow = [&](ui::Point p) { return ui::PopoverController::rectInWindow(selection, {p, {0, 0}}).origin; };
    ASSERT_EQ("me", textView.words()[1]);
    ASSERT_EQ("Ishmael", textView.words()[2]);
    const ui::Rect me = textView.frameForItemAtIndex(1), ishmael = textView.frameForItemAtIndex(2);

    // Held still on "me": selected under the loupe, and the menu once the button is up.
    input.press(inWindow(me.center()));
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return selection.selectMode() == FVContentSelectionView::ModeHold && !selection.magnifyView().isHidden(); }, 10))
        << "a real held press selects under the loupe";
    input.release(inWindow(me.center()));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return selection.magnifyView().isHidden(); }, 10));
    // "Call " takes 5 units, so "me" is the range from 5 with length 2.
    EXPECT_EQ((core::Range{5, 2}), textView.selectedRange());
    EXPECT_TRUE(menu.isMenuVisible());

    // The last handle dragged onto "Ishmael": the selection grows, the passage stays put.
    input.drag(inWindow({me.maxX(), me.maxY() + 5}), inWindow({ishmael.midX(), ishmael.maxY() + 5}));
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return selection.selectMode() == FVContentSelectionView::ModeNone && selection.magnifyView().isHidden(); }, 10));
    // The start stays at 5 and the length grows to 10: 2 for "me", 1 for the blank and 7 for
    // "Ishmael".
    EXPECT_EQ((core::Range{5, 10}), textView.selectedRange()) << "me Ishmael";
    EXPECT_EQ(offset, textView.scrollView().contentOffset()) << "the drag moved the selection, not the passage";
    // The drag shares the surface with the scroll view, so scrolling has to be possible again once
    // the handle is let go.
    EXPECT_TRUE(textView.scrollView().isScrollEnabled());

    // A real click on the menu's Copy.
    std::optional<ui::Point> copyAt;
    // A menu that counts as visible may not have its button on the screen yet. The button must be
    // mapped and have bounds in the window before its middle can be clicked, so both are asked for
    // until they hold.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            GtkWidget* button = menu.isMenuVisible() ? menu.buttonWidget(ui::EditAction::Copy) : nullptr;
            graphene_rect_t r;
            if (!button || !gtk_widget_get_mapped(button) || !gtk_widget_compute_bounds(button, window->widget(), &r))
                return false;
            copyAt = ui::Point{r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
            return true;
        },
        10));
    input.click(*copyAt);
    EXPECT_TRUE(core::runMainLoopUntil(
        [] { return ui::Pasteboard::generalPasteboard().string() == std::optional<std::string>("me Ishmael"); }, 10));
    EXPECT_FALSE(menu.isMenuVisible());
}

}  // namespace
