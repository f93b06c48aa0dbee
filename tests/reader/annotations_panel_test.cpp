// The annotations tab and the note editor on the real reading screen with the EPUB page view:
// the list, the editor's three modes, deleting, the phone's Cancel and Share, and a changed
// note reaching the page's marks.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "FVAnnotation.h"
#include "FVAnnotationsController.h"
#include "FVBookJumpsController.h"
#include "FVEPUBBookView.h"
#include "FVEditAnnotationController.h"
#include "FVLibrary.h"
#include "FVScreenAdditions.h"
#include "FVShareTextHelper.h"
#include "FVStringAdditions.h"
#include "FVViewControllerAdditions.h"
#include "PanelTestSupport.h"
#include "platform/ui/AlertView.h"
#include "platform/core/MainLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverController.h"

namespace {

using readertest::PanelTest;

// Annotations are made at locations the page view itself worked out, and results are read from the
// database table as well as from the screens, so a note that only looks saved fails the check.
class AnnotationsPanel : public PanelTest {
protected:
    void TearDown() override {
        // The mail override is static and would outlast the test that set it, so it is cleared
        // here for every test of the fixture.
        FVShareTextHelper::setCanSendMailForTesting(std::nullopt);
        PanelTest::TearDown();
    }

    // The location the page view makes for the word nearest the point, as the reading screen
    // makes it for a chosen word.
    std::optional<std::string> locationOfWordAt(ui::Point point) {
        auto& view = *reader->bookView();
        std::any token;
        // This call comes first because it fills in the token, which both the text lookup and the
        // making of the location take.
        view.highlight(false, point, &token);
        bool leftToRight = true;
        core::Range word;
        auto text = view.textAtPoint(point, token, &leftToRight, &word);
        // No text, a range marked not found and an empty range all mean that there is no word
        // here; the caller may then try another point.
        if (!text || word.location == static_cast<std::size_t>(FVBookNotFound) || word.length == 0)
            return std::nullopt;
        return view.annotationLocationForRange(word, *text, token);
    }

    // Three annotations in childrens-literature, one with a 300-character note, made at words
    // of three pages.
    void makeThree() {
        // The notes differ on purpose: the first has markup characters and a line break, which the
        // list must show on one line, and the second is 150 plus 150 characters long.
        const std::string notes[] = {"first <b>&amp;\nnote", std::string(150, 'm') + std::string(150, 'n'),
                                     "third note"};
        // The book's text is one long section (the others are the cover and the navigation page).
        const double places[] = {2.3, 2.4, 2.5};
        for (int i = 0; i < 3; ++i) {
            // A failed ASSERT leaves only this helper, not the test that called it; the caller's
            // check for three rows catches annotations that were not made.
            ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(places[i]), 2));
            // A word at the left of the page, from a third of the way down (a page may open
            // with a blank line or a heading's margin there).
            std::optional<std::string> location;
            // Tries up to 15 points, at y 300, 340 and so on to 860, and stops at the first word
            // found.
            for (double y = 300; y < 900 && !location; y += 40) location = locationOfWordAt({200, y});
            ASSERT_TRUE(location) << "no word at the point at " << places[i];
            // The position values are read from the reader while it is still on the page the word
            // was found on, so location and position belong together.
            ASSERT_TRUE(library->library().createAnnotationWithLocation(
                *location, notes[i], reader->bookPositionForSection(reader->section(), reader->page(), false),
                reader->readPosition(), *book));
        }
    }

    std::shared_ptr<FVBookJumpsController> openTab() {
        auto jumps = opener->openJumps();
        // ASSERT macros need a void function, so a missing panel is recorded with EXPECT and
        // handed to the caller as null.
        EXPECT_TRUE(jumps);
        if (!jumps) return nullptr;
        jumps->setSelectedIndex(2);
        // The tab's table exists only once its view is loaded, and callers dereference table()
        // without a check, so the wait belongs here.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return table(*jumps) != nullptr; }, 10));
        core::runMainLoopFor(0.3);
        return jumps;
    }
    static ui::TableView* table(FVBookJumpsController& jumps) {
        // The result is null until the tab's view is loaded. The plain pointer keeps nothing
        // alive, so use it only while the panel it came from is held.
        auto tab = jumps.annotationsController();
        return tab->isViewLoaded() ? tab->tableView().get() : nullptr;
    }
    static std::shared_ptr<FVEditAnnotationController> editorOf(FVBookJumpsController& jumps) {
        // Gives null when something other than an editor is on top, such as the list itself; the
        // waits after Save rely on that.
        return std::dynamic_pointer_cast<FVEditAnnotationController>(
            jumps.annotationsNavController->topViewController());
    }
    static bool shown(const std::shared_ptr<FVEditAnnotationController>& editor) {
        // A null editor gives false at once, so the result of editorOf or of the opener can be
        // passed in unchecked.
        return editor && core::runMainLoopUntil([&] { return editor->isViewLoaded() && editor->textView(); }, 10);
    }
    static bool toolbarHidden(FVEditAnnotationController& editor) {
        // An editor without a navigation controller has no toolbar to show and counts as hidden.
        return !editor.navigationController() || editor.navigationController()->isToolbarHidden();
    }
    // Ordered by oid, which is the order of creation and need not be the order of the list on
    // screen.
    std::vector<std::string> notes() { return library->rows("select note from book_annotations order by oid"); }
};

TEST_F(AnnotationsPanel, RowsTheJumpEditorAndTheEditEditor) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    makeThree();
    auto jumps = openTab();
    ASSERT_TRUE(jumps);
    auto tab = jumps->annotationsController();
    ui::TableView& list = *table(*jumps);
    ASSERT_EQ(3u, list.numberOfRowsInSection(0));
    // The library's own order is the order expected of the rows; row r must show the note of
    // ordered[r].
    const auto ordered = library->library().annotationsInBook(*book);
    for (std::size_t r = 0; r < 3; ++r) {
        auto cell = tab->tableViewCellForRowAtIndexPath(list, {0, r});
        EXPECT_EQ(FVStringAdditions::stringOnOneLine(ordered[r]->note()), cell->textLabel()->text());
        EXPECT_EQ(ui::LineBreakMode::MiddleTruncation, cell->textLabel()->lineBreakMode());
        EXPECT_FALSE(cell->detailTextLabel()->text().empty()) << "the contents label";
        EXPECT_EQ(ui::TableViewCellAccessoryType::DisclosureIndicator, cell->accessoryType());
    }
    snapshot("annotations-tab");

    {
        SCOPED_TRACE("browsing: the jump editor");
        // The list is not being edited here, so choosing a row opens the editor that offers to go
        // to the annotation; the same choice while editing opens the one for changing the note.
        list.userSelectRow({0, 0});
        auto editor = editorOf(*jumps);
        ASSERT_TRUE(shown(editor));
        EXPECT_EQ("Annotation", editor->title());
        EXPECT_FALSE(editor->navigationItem().rightBarButtonItem()) << "no Save, and no Share on the desktop";
        ASSERT_EQ(3u, editor->toolbarItems().size());
        EXPECT_EQ(ui::BarButtonSystemItem::FlexibleSpace, editor->toolbarItems()[0]->systemItem());
        EXPECT_EQ(editor->jumpControl(), editor->toolbarItems()[1]->customView());
        EXPECT_EQ(1u, editor->jumpControl()->numberOfSegments());
        EXPECT_EQ("Go", editor->jumpControl()->titleForSegmentAtIndex(0));
        EXPECT_FALSE(toolbarHidden(*editor));
        snapshot("annotation-editor-jump");
        // The signal goes to the segment's widget, so the control's own click handling runs. It
        // must close the panel once and name the annotation of row 0 as the target.
        g_signal_emit_by_name(editor->jumpControl()->segmentWidget(0), "clicked");
        EXPECT_EQ(1, opener->dismissals());
        ASSERT_TRUE(opener->lastTarget());
        EXPECT_EQ(ordered[0]->objectId(), opener->lastTarget()->annotation()->objectId());
        // Going to the annotation moves the page, so the reader has to come to rest before the
        // panel is opened a second time.
        ASSERT_TRUE(settledWithin(60));
    }

    jumps = openTab();
    tab = jumps->annotationsController();
    // The panel was closed by the jump and this one is new; the earlier reference, list, belongs
    // to the old panel's table and must not be used from here on.
    ui::TableView& again = *table(*jumps);
    ASSERT_TRUE(press(tab->navigationItem().rightBarButtonItem()));  // Edit
    ASSERT_TRUE(again.isEditing());
    again.userSelectRow({0, 2});
    auto editor = editorOf(*jumps);
    ASSERT_TRUE(shown(editor));
    EXPECT_EQ("Edit Annotation", editor->title());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return toolbarHidden(*editor); }, 5));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return editor->textView()->isFirstResponder(); }, 5));
    // The text is put in place first and one more blank typed after it, so the editor sees a typed
    // change whose whole text is still blank.
    editor->textView()->setText("   \n ");
    editor->textView()->insertTextAsTyped(" ");
    EXPECT_FALSE(editor->navigationItem().rightBarButtonItem()) << "blanks only offer no Save";
    editor->textView()->setText("");
    // The blanks around the words are there to be trimmed: the table and the row must both hold
    // "changed note" without them.
    editor->textView()->insertTextAsTyped("  changed note  ");
    ASSERT_TRUE(editor->navigationItem().rightBarButtonItem());
    snapshot("annotation-editor-edit");
    ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));
    // Save takes the editor off the navigation stack; the wait ends when anything else is on top,
    // be it the list, for which editorOf gives null, or another editor.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editorOf(*jumps) == nullptr || editorOf(*jumps) != editor; }, 10));
    // Index 2 is right for both the table and the list because the annotations were made at rising
    // places in the book: the last one created is also the last row.
    EXPECT_EQ("changed note", notes()[2]);
    EXPECT_TRUE(tab->annotationsChanged());
    EXPECT_EQ("changed note", tab->tableViewCellForRowAtIndexPath(again, {0, 2})->textLabel()->text());

    // Deleting every annotation leaves editing at once with the placeholder.
    for (int i = 0; i < 3; ++i) again.userCommitEditing(ui::TableViewCellEditingStyle::Delete, {0, 0});
    // Row 0 was deleted three times, since the remaining rows move up after each deletion.
    EXPECT_TRUE(notes().empty());
    EXPECT_FALSE(again.isEditing());
    // The placeholder is itself a row, so the emptied list has one row text and not none.
    EXPECT_EQ(std::vector<std::string>{"No Annotations in Book"}, rowTexts(again));
    EXPECT_FALSE(tab->navigationItem().rightBarButtonItem()) << "neither Done nor Edit stays";
}

TEST_F(AnnotationsPanel, WithoutAnnotationsOneGreyRowAndNoEdit) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    auto jumps = openTab();
    ASSERT_TRUE(jumps);
    EXPECT_EQ(std::vector<std::string>{"No Annotations in Book"}, rowTexts(*table(*jumps)));
    EXPECT_FALSE(jumps->annotationsController()->navigationItem().rightBarButtonItem());
    // The placeholder row can be chosen like any other, but with no annotation behind it the
    // choice must not close the panel.
    table(*jumps)->userSelectRow({0, 0});
    EXPECT_EQ(0, opener->dismissals());
}

TEST_F(AnnotationsPanel, TheEditorOfANewHighlightAndOfATappedOne) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.3), 2));
    const auto location = locationOfWordAt({200, 300});
    ASSERT_TRUE(location);
    // Taken before the editor opens, as the value the saved annotation has to carry; it is
    // compared with the table after Save.
    const double bookPosition = reader->bookPositionForSection(reader->section(), reader->page(), false);
    auto editor = opener->openNewAnnotation(*location, "\"a quoted passage\"");
    ASSERT_TRUE(shown(editor));
    EXPECT_EQ("Add Annotation", editor->title());
    EXPECT_TRUE(editor->editMode());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return editor->textView()->isFirstResponder(); }, 5));
    editor->textView()->insertTextAsTyped(" my note ");
    snapshot("annotation-editor-add");
    ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));
    EXPECT_EQ(1, opener->dismissals());
    EXPECT_TRUE(opener->lastAnnotationsChanged());
    ASSERT_TRUE(editor->annotation());
    const auto rows = library->rows("select location, note from book_annotations");
    ASSERT_EQ(1u, rows.size());
    // The rows come back with their columns joined by a bar. The typed text follows the quoted
    // passage after a single blank, and its trailing blank is gone.
    EXPECT_EQ(*location + "|\"a quoted passage\" my note", rows[0]);
    const auto positions = library->rows("select book_position from book_annotations");
    // The position has been through the database and back as text, so it is compared with a small
    // tolerance and not for equality.
    EXPECT_NEAR(bookPosition, std::stod(positions.at(0)), 1e-9);

    // The annotation tapped on the page opens in view mode; typing moves it into edit mode.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return settled(); }, 30));
    const auto mark = annotationMark();
    ASSERT_TRUE(mark) << "the page marks the annotation";
    auto tapped = opener->openAnnotationAtPoint(*mark);
    ASSERT_TRUE(shown(tapped)) << "the mark under the point";
    EXPECT_EQ("Annotation", tapped->title());
    ASSERT_EQ(3u, tapped->toolbarItems().size());
    // In view mode the middle toolbar item is the delete control, where the editor opened from the
    // list has the control for going to the annotation.
    EXPECT_EQ(tapped->deleteControl(), tapped->toolbarItems()[1]->customView());
    snapshot("annotation-editor-view");
    // One typed character is enough to change the mode: the toolbar goes away and Save appears.
    tapped->textView()->insertTextAsTyped("!");
    EXPECT_TRUE(tapped->editMode());
    EXPECT_TRUE(core::runMainLoopUntil([&] { return toolbarHidden(*tapped); }, 5));
    EXPECT_TRUE(tapped->navigationItem().rightBarButtonItem()) << "Save";
    // The toolbar is hidden by now, so the signal is sent straight to the segment. The typed
    // character was never saved and goes with the annotation.
    g_signal_emit_by_name(tapped->deleteControl()->segmentWidget(0), "clicked");
    // The count covers the whole test: one dismissal from saving the new annotation, one from this
    // deletion.
    EXPECT_EQ(2, opener->dismissals());
    EXPECT_TRUE(opener->lastAnnotationsChanged());
    EXPECT_TRUE(library->rows("select oid from book_annotations").empty());
}

// The page keeps marks for the annotations it was handed. If it went on with the old note after a
// change in the panel, tapping the mark would open "old", and saving from there would overwrite
// the new text.
TEST_F(AnnotationsPanel, AChangedNoteReachesThePageSoItIsNotWrittenBackOld) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.3), 2));
    const auto location = locationOfWordAt({200, 300});
    ASSERT_TRUE(location);
    ASSERT_TRUE(library->library().createAnnotationWithLocation(*location, "old", 0.3, reader->readPosition(), *book));
    // The annotation was made directly in the library, behind the page's back, so the page has to
    // be handed the list before it can mark it.
    reader->bookView()->highlightAnnotations(library->library().annotationsInBook(*book));
    ASSERT_TRUE(settledWithin(30));

    auto jumps = openTab();
    ASSERT_TRUE(press(jumps->annotationsController()->navigationItem().rightBarButtonItem()));  // Edit
    table(*jumps)->userSelectRow({0, 0});
    auto editor = editorOf(*jumps);
    ASSERT_TRUE(shown(editor));
    editor->textView()->setText("");
    editor->textView()->insertTextAsTyped("new");
    ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));
    ASSERT_TRUE(core::runMainLoopUntil([&] { return editorOf(*jumps) != editor; }, 10));
    // The panel is closed by a click beside it and not by a button of the editor, so the news of
    // the change has to come with the closing itself.
    FVViewControllerAdditions::allPopovers().back()->backdropClicked();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !opener->jumps(); }, 5));
    EXPECT_TRUE(opener->lastAnnotationsChanged()) << "the reading screen marks the annotations again";
    ASSERT_TRUE(settledWithin(30));

    const auto mark = annotationMark();
    ASSERT_TRUE(mark) << "the page marks the annotation";
    auto tapped = opener->openAnnotationAtPoint(*mark);
    ASSERT_TRUE(shown(tapped));
    EXPECT_EQ("new", tapped->textView()->text());
    // The typed text lands after the existing note, so "new" becomes "new word".
    tapped->textView()->insertTextAsTyped(" word");
    ASSERT_TRUE(press(tapped->navigationItem().rightBarButtonItem()));
    // Comparing the whole list also shows that saving changed the one annotation and did not add a
    // second.
    EXPECT_EQ(std::vector<std::string>{"new word"}, notes());
}

TEST_F(AnnotationsPanel, PhoneEditorCancelSaveAndShare) {
    FOLIVO_REQUIRE_CORPUS(corpus, "epub/childrens-literature.epub");
    ASSERT_TRUE(openCorpus("childrens-literature.epub"));
    ASSERT_TRUE(go(FVBookTargetPosition::initWithReadPosition(2.3), 2));
    const auto location = locationOfWordAt({200, 300});
    ASSERT_TRUE(location);
    ASSERT_TRUE(library->library().createAnnotationWithLocation(*location, "shared", 0.3, reader->readPosition(), *book));
    reader->bookView()->highlightAnnotations(library->library().annotationsInBook(*book));
    ASSERT_TRUE(settledWithin(30));
    // The switch comes after the book is open and its page at rest, so only the editor opened
    // below is made for the phone.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    const auto mark = annotationMark();
    ASSERT_TRUE(mark) << "the page marks the annotation";
    auto editor = opener->openAnnotationAtPoint(*mark);
    ASSERT_TRUE(shown(editor));
    ASSERT_TRUE(editor->navigationItem().rightBarButtonItem());
    // On the phone an unchanged note has Share at the place that stays empty on the desktop and
    // that Save takes over once something is typed.
    EXPECT_EQ("Share", editor->navigationItem().rightBarButtonItem()->title());
    // The override changes between two presses of the same button, so the sheet must ask again
    // each time: three buttons without mail, four with it, Cancel last in both.
    for (bool mail : {false, true}) {
        SCOPED_TRACE(mail ? "mail" : "no mail");
        FVShareTextHelper::setCanSendMailForTesting(mail);
        ASSERT_TRUE(press(editor->navigationItem().rightBarButtonItem()));
        EXPECT_EQ("Share With:", sheetTitle());
        std::vector<std::string> expected{"Facebook", "Twitter"};
        if (mail) expected.push_back("Mail");
        expected.push_back("Cancel");
        EXPECT_EQ(expected, sheetButtons());
        if (mail) snapshot("annotation-editor-phone-share");
        ASSERT_TRUE(pressSheetButton(mail ? "Mail" : "Twitter"));
        // The chosen service's composer comes over the editor; closed again, the editor stays.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return editor->modalViewController() != nullptr; }, 10))
            << "a composer for the chosen service";
        // The composer and any alert have to be gone before the next round, which presses the
        // editor's button again.
        editor->dismissModalViewControllerAnimated(false);
        EXPECT_TRUE(core::runMainLoopUntil([&] { return !editor->modalViewController(); }, 10));
        for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    }
    // Typing puts the phone's editor into edit mode, with Cancel on the left and Save in the place
    // of Share.
    editor->textView()->insertTextAsTyped(" more");
    ASSERT_TRUE(editor->navigationItem().leftBarButtonItem());
    EXPECT_EQ(ui::BarButtonSystemItem::Cancel, editor->navigationItem().leftBarButtonItem()->systemItem());
    ASSERT_TRUE(editor->navigationItem().rightBarButtonItem());
    EXPECT_EQ(ui::BarButtonSystemItem::Save, editor->navigationItem().rightBarButtonItem()->systemItem());
    // The text view gives up the keyboard's height: a view 460 high with a keyboard of 216 would
    // leave it 244.
    EXPECT_DOUBLE_EQ(editor->view()->bounds().height() -
                         FVScreenAdditions::keyboardHeightForOrientation(editor->interfaceOrientation()),
                     editor->textView()->frame().height());
    snapshot("annotation-editor-phone-edit");
    ASSERT_TRUE(press(editor->navigationItem().leftBarButtonItem()));
    // Just one dismissal in all: opening and closing the two composers must not have counted as
    // closing the editor.
    EXPECT_EQ(1, opener->dismissals());
    EXPECT_EQ(std::vector<std::string>{"shared"}, notes()) << "Cancel writes nothing";
}

}  // namespace
