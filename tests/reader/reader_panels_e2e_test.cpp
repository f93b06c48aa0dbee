// The reader's panels as a user reaches them on the real reading screen: the Bookmarks and
// Find toolbar buttons open the jumps and search panels, a chosen bookmark or match turns the
// page there, and a press held on a highlight opens its note, which is changed and saved.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "FVAnnotation.h"
#include "FVBookJumpsController.h"
#include "FVBookSearchController.h"
#include "FVBookSearchResult.h"
#include "FVBookSearcher.h"
#include "FVBookToolbar.h"
#include "FVBookView.h"
#include "FVBookmark.h"
#include "FVBookmarksController.h"
#include "FVEPUBBookView.h"
#include "FVEditAnnotationController.h"
#include "FVEditBookmarkController.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "PanelTestSupport.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TextView.h"

namespace {

using readertest::PanelTest;

// Fixture for tests that work the panels in process, on a real book. A toolbar click is emitted as
// a GTK signal, the panel it opens is fetched from the reader by type, and the main loop then runs
// until the awaited state is reached or a limit passes. A panel's view is waited for before its
// widgets are touched.
class ReaderPanels : public PanelTest {
protected:
    void SetUp() override {
        PanelTest::SetUp();
        // clickCommand finds its button by tag and fails for one that is not on the toolbar, so a
        // test for another command has to add that command here.
        FVBookToolbar::setBookToolbarItems({FVBookToolbarItemBookmarks, FVBookToolbarItemFind});
    }

    // A click on the reader's toolbar button of the command, as its widget takes it.
    void clickCommand(int item) {
        // A failed ASSERT here returns from this helper but does not end the test, so callers go
        // on to check that the panel they expect was presented.
        auto button = reader->outlets().bookToolbar->barButtonItemWithTag(item);
        ASSERT_TRUE(button && button->widget()) << "command " << item << " is not on the toolbar";
        g_signal_emit_by_name(button->widget(), "clicked");
    }
    // Null both when nothing is presented and when the presented controller is of another type, so
    // one check covers both cases.
    template <class Panel>
    std::shared_ptr<Panel> presented() {
        return std::dynamic_pointer_cast<Panel>(reader->presentedController());
    }
    // Waits for the list of all popovers to empty, so one left open by an earlier step fails this
    // too.
    bool popoverClosed() {
        return core::runMainLoopUntil([&] { return FVViewControllerAdditions::allPopovers().empty(); }, 5);
    }
    // The annotation location of the word under a point, or nothing when there is no text there,
    // no word is found or the word is empty.
    std::optional<std::string> locationOfWordAt(ui::Point point) {
        auto& view = *reader->bookView();
        std::any token;
        // Must come first: it fills the token that textAtPoint and annotationLocationForRange are
        // then given, which ties all three calls to the same hit.
        view.highlight(false, point, &token);
        bool leftToRight = true;
        core::Range word;
        auto text = view.textAtPoint(point, token, &leftToRight, &word);
        if (!text || word.location == static_cast<std::size_t>(FVBookNotFound) || word.length == 0)
            return std::nullopt;
        return view.annotationLocationForRange(word, *text, token);
    }
};

TEST_F(ReaderPanels, BookmarksButtonAddsABookmarkAndAChosenOneTurnsThere) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->bookPositionAvailable(); }, 60));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.3), 2));
    // Read back from the reader instead of taken as 2.3, so that the later comparison is with the
    // place where the page really stands.
    const double marked = reader->readPosition();

    clickCommand(FVBookToolbarItemBookmarks);
    auto jumps = presented<FVBookJumpsController>();
    ASSERT_TRUE(jumps) << "the Bookmarks button opens the jumps panel";
    // Compares pointers, not contents: a separate list with equal bookmarks would fail.
    EXPECT_EQ(jumps->bookmarksController()->bookmarks(), reader->bookmarkList()) << "the reader's own list";
    jumps->setSelectedIndex(1);
    auto tab = jumps->bookmarksController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tab->isViewLoaded() && tab->tableView(); }, 10));
    snapshot("reader-bookmarks-button-panel");
    ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));  // Add
    std::shared_ptr<FVEditBookmarkController> editor;
    // The editor is looked up anew on each pass, since the top controller may still be the list.
    // The cast gives null until the editor is on top, and the last pass leaves it in the variable
    // for the steps below.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] {
            editor = std::dynamic_pointer_cast<FVEditBookmarkController>(jumps->bookmarksNavController->topViewController());
            return editor && editor->isViewLoaded() && editor->textFieldForName();
        },
        10));
    snapshot("reader-bookmarks-button-add");
    ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));  // Save
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reader->bookmarkList()->size() == 1; }, 10));
    // Saving is not expected to close the panel, so a click on the backdrop does. back() needs a
    // popover to be open.
    FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    ASSERT_TRUE(popoverClosed());
    EXPECT_FALSE(reader->presentedController());
    EXPECT_TRUE(!reader->outlets().bookmarkView->isHidden()) << "the ribbon shows the new bookmark";

    // Elsewhere in the book, the bookmark chosen from the panel brings the page back.
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.6), 2));
    // Guards the final check: had the page not moved away from the mark, coming within 0.01 of it
    // would prove nothing.
    ASSERT_GT(std::abs(reader->readPosition() - marked), 0.05);
    // Counted after the move to 2.6, so that the one added entry can come from the chosen bookmark
    // alone.
    const std::size_t back = reader->backStack().size();
    clickCommand(FVBookToolbarItemBookmarks);
    jumps = presented<FVBookJumpsController>();
    ASSERT_TRUE(jumps);
    jumps->setSelectedIndex(1);
    tab = jumps->bookmarksController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return tab->isViewLoaded() && tab->tableView(); }, 10));
    // With a single row, row 0 of section 0 must be the bookmark saved above.
    ASSERT_EQ(1u, tab->tableView()->numberOfRowsInSection(0));
    tab->tableView()->userSelectRow({0, 0});
    ASSERT_TRUE(popoverClosed());
    EXPECT_EQ(back + 1, reader->backStack().size()) << "the place left is on the back stack";
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return settled() && std::abs(reader->readPosition() - marked) < 0.01; }, 60))
        << reader->readPosition() << " for " << marked;
}

TEST_F(ReaderPanels, FindButtonSearchesAndAChosenMatchTurnsThere) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.3), 2));

    clickCommand(FVBookToolbarItemFind);
    auto find = presented<FVBookSearchController>();
    ASSERT_TRUE(find) << "the Find button opens the search panel";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return find->isViewLoaded() && find->searchBar(); }, 10));
    find->searchBar()->setText("nightingale");
    find->searchBarSearchButtonClicked(*find->searchBar());
    // A first match is not enough. The wait also needs a right-hand button without a custom view,
    // because the number of results taken next is compared with the second panel's.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return !find->searchResults().empty() && find->navigationItem().rightBarButtonItem() &&
                     !find->navigationItem().rightBarButtonItem()->customView(); },
        60));
    snapshot("reader-find-button-panel");
    // A copy, so that it outlasts this panel and can be compared after find is reassigned.
    const auto results = find->searchResults();
    const auto chosen = results.back();
    const std::size_t back = reader->backStack().size();
    const double before = reader->readPosition();
    // The last match: with 5 results this is row 4. The wait above has ruled out an empty list,
    // for which the subtraction would wrap round.
    find->tableView()->userSelectRow({0, results.size() - 1});
    ASSERT_TRUE(popoverClosed());
    EXPECT_EQ(back + 1, reader->backStack().size());
    // The section alone could match without a turn, so the position must also have grown: from
    // 2.30 it has to pass 2.31.
    EXPECT_TRUE(core::runMainLoopUntil(
        [&] { return settled() && reader->section() == chosen->section() && reader->readPosition() > before + 0.01; },
        60))
        << reader->readPosition();
    snapshot("reader-find-result-page");

    // A second Find shows the same search: the reader keeps one searcher for the book.
    clickCommand(FVBookToolbarItemFind);
    find = presented<FVBookSearchController>();
    ASSERT_TRUE(find);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return find->isViewLoaded() && find->searchBar(); }, 10));
    EXPECT_EQ("nightingale", find->searchBar()->text());
    EXPECT_EQ(results.size(), find->searchResults().size());
    FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    ASSERT_TRUE(popoverClosed());
    EXPECT_EQ(back + 1, reader->backStack().size()) << "a close without a choice leaves the page alone";
}

TEST_F(ReaderPanels, AHeldHighlightOpensItsNoteWhichIsChangedAndSaved) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.3), 2));
    // The point has to fall on a word of the page at 2.3; if the layout changes so that it does
    // not, the test stops at the check below.
    const ui::Point at{200, 300};
    const auto location = locationOfWordAt(at);
    ASSERT_TRUE(location);

    // A new highlight's editor, as the passage panel's Annotate opens it.
    auto added = reader->annotateLocation(*location, "\"a passage\"");
    ASSERT_TRUE(added);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return added->isViewLoaded() && added->textView(); }, 10));
    EXPECT_EQ("Add Annotation", added->title());
    ASSERT_TRUE(press(added->navigationItem().rightBarButtonItem()));  // Save
    ASSERT_TRUE(popoverClosed());
    // Read from the library's table, not from the editor. Comparing the whole list also shows that
    // exactly one annotation was stored.
    EXPECT_EQ(std::vector<std::string>{"\"a passage\""},
              library->rows("select note from book_annotations"));
    ASSERT_TRUE(settledWithin(30));

    // The held press on the mark opens its note; a changed note is saved and marked again.
    auto& gesture = *reader->outlets().gestureView;
    // The press goes where the page now shows a mark, which also proves that the saved highlight
    // was drawn.
    const auto mark = annotationMark();
    ASSERT_TRUE(mark) << "the page marks the new highlight";
    reader->gestureViewDidTapAndHold(gesture, true, *mark);
    auto editor = presented<FVEditAnnotationController>();
    ASSERT_TRUE(editor) << "a held highlight opens its note";
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->isViewLoaded() && editor->textView(); }, 10));
    EXPECT_EQ("Annotation", editor->title());
    EXPECT_EQ("\"a passage\"", editor->textView()->text());
    snapshot("reader-held-highlight-note");
    // The expected text below relies on the caret standing at the end of the note.
    editor->textView()->insertTextAsTyped(" noted");
    ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));  // Save
    ASSERT_TRUE(popoverClosed());
    // Still a single row: the edit replaced the stored note and did not add a second annotation.
    EXPECT_EQ(std::vector<std::string>{"\"a passage\" noted"}, library->rows("select note from book_annotations"));

    // Held again, the page answers the note as it now stands.
    ASSERT_TRUE(settledWithin(30));
    // Looked up again after the page settles, as the earlier point belongs to the page before the
    // save.
    const auto markAgain = annotationMark();
    ASSERT_TRUE(markAgain);
    reader->gestureViewDidTapAndHold(gesture, true, *markAgain);
    editor = presented<FVEditAnnotationController>();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editor->isViewLoaded() && editor->textView(); }, 10));
    EXPECT_EQ("\"a passage\" noted", editor->textView()->text());
    FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    ASSERT_TRUE(popoverClosed());
}

}  // namespace
