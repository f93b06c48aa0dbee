// A click on a link inside a PDF page, made with the real mouse through the X server, goes to
// the link's destination: the forms a typesetter writes (a GoTo action with a named
// destination found in the name tree, a GoTo action with an explicit page, a plain /Dest).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "Artifacts.h"
#include "FVBookController.h"
#include "FVBookPosition.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVLibrary.h"
#include "FVPDFBookView.h"
#include "FolivoDefaults.h"
#include "PdfTestWriter.h"
#include "RealInput.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "db/FMDatabase.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/PopoverController.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("PdfLinkClick");

std::string artifact(const std::string& name) { return testsupport::artifactPath(name); }

// Five pages of text; page 1 is a contents page with three links boxes, one under another:
// "section.2" (a GoTo action naming a destination of the name tree, as hyperref writes
// them) to page 3, an explicit GoTo to page 5, and a plain /Dest name to page 4.
struct Contents {
    // Corners in PDF units with the origin at the bottom left of a 300 by 400 page, so a larger y
    // is higher up. The page is the link's target, counted from 1.
    struct Box {
        double x1, y1, x2, y2;
        int page;
    };
    // The three boxes do not overlap and each has a different target page. The search for a link
    // on screen relies on that, since it tells them apart by target alone.
    static constexpr Box kNamed{40, 300, 260, 330, 3};
    static constexpr Box kExplicit{40, 250, 260, 280, 5};
    static constexpr Box kPlainDest{40, 200, 260, 230, 4};
};

std::string contentsBook() {
    PdfTestWriter w;
    const int font = w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The page tree and its pages refer to each other, so their object numbers are reserved first
    // and the contents filled in once the other numbers are known.
    const int pages = w.reserve();
    std::vector<int> page;
    for (int i = 0; i < 5; ++i) page.push_back(w.reserve());
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    auto rect = [](const Contents::Box& b) {
        return "/Rect [" + std::to_string(b.x1) + " " + std::to_string(b.y1) + " " + std::to_string(b.x2) + " " +
               std::to_string(b.y2) + "]";
    };
    // The array index is one less than the page number: page[4] is page 5. The first link names
    // its target with a string, (section.2), and the third with a name object, /chap4; the two
    // kinds are looked up in different tables of the catalog.
    const std::string annots =
        "[<< /Type /Annot /Subtype /Link /Border [0 0 0] " + rect(Contents::kNamed) +
        " /A << /S /GoTo /D (section.2) >> >> << /Type /Annot /Subtype /Link /Border [0 0 0] " +
        rect(Contents::kExplicit) + " /A << /S /GoTo /D [" + ref(page[4]) +
        " /XYZ 0 400 null] >> >> << /Type /Annot /Subtype /Link /Border [0 0 0] " + rect(Contents::kPlainDest) +
        " /Dest /chap4 >> ]";
    // The link texts on the first page have their baselines at 310, 260 and 210, inside the boxes
    // that start at 300, 250 and 200. Only this page gets the annotations.
    for (int i = 0; i < 5; ++i) {
        std::string text = "BT /F1 18 Tf 40 350 Td (Page " + std::to_string(i + 1) + ") Tj ET";
        if (i == 0)
            text += " BT /F1 14 Tf 44 310 Td (2 Second section) Tj ET BT /F1 14 Tf 44 260 Td (5 Fifth page) Tj ET"
                    " BT /F1 14 Tf 44 210 Td (4 Fourth page) Tj ET";
        const int content = w.addStream(text);
        w.set(page[i], "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 300 400] /Contents " +
                           ref(content) + " /Resources << /Font << /F1 " + ref(font) + " >> >>" +
                           (i == 0 ? " /Annots " + annots : std::string()) + " >>");
    }
    std::string kids;
    for (int p : page) kids += ref(p) + " ";
    w.set(pages, "<< /Type /Pages /Count 5 /Kids [" + kids + "] >>");
    // The name tree is a single node holding its one pair directly, and the value is a dictionary
    // with the target under /D. It is reached through /Names /Dests in the catalog, while /chap4
    // sits in the separate /Dests dictionary with a bare array as its value.
    const int names = w.add("<< /Names [(section.2) << /D [" + ref(page[2]) + " /Fit] >>] >>");
    const int dests = w.add("<< /chap4 [" + ref(page[3]) + " /Fit] >>");
    w.root = w.add("<< /Type /Catalog /Pages " + ref(pages) + " /Names << /Dests " + ref(names) + " >> /Dests " +
                   ref(dests) + " >>");
    w.info = w.add("<< /Title (Contents) /Author (Ann Author) >>");
    return w.bytes();
}

class PdfLinkClick : public ::testing::Test {
protected:
    // Stored defaults and files are cleared before the database is opened, and the shared library
    // and the defaults are in place before the controller is made, so the controller starts from a
    // known state.
    void SetUp() override {
        ASSERT_TRUE(testsupport::haveDisplay());
        core::UserDefaults::standard().resetForTesting();
        core::Paths::removeAll(core::Paths::containerRoot());
        db = FMDatabase::databaseWithPath(dir.file("DB.dat"));
        ASSERT_TRUE(db->open());
        library = std::make_shared<FVLibrary>(db);
        FVLibrary::setSharedLibrary(library);
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        auto& defaults = FolivoDefaults::sharedDefaults();
        defaults.setPageEffect(std::string("None"));
        defaults.setEnableTips(false);
        controller = std::make_shared<FVBookController>();
    }
    // The controller goes before its window, and the loop runs briefly while the shared library is
    // still set, so work left over from closing can finish. Only then is the shared library
    // cleared.
    void TearDown() override {
        for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
        controller.reset();
        window.reset();
        core::runMainLoopFor(0.05);
        FVCatalogEntryDownloadManager::sharedManager().resetForTesting();
        FVLibrary::setSharedLibrary(nullptr);
    }
    // Waits until a click can have an effect: the content is drawn, neither controller nor view is
    // loading, and the gesture view takes input. The view is tested for null before it is asked
    // anything. False means that the time ran out.
    bool rendered(double timeout = 20) {
        return core::runMainLoopUntil(
            [&] {
                return controller->contentRendered() && !controller->loading() && controller->bookView() &&
                       !controller->bookView()->loading() &&
                       controller->outlets().gestureView->isUserInteractionEnabled();
            },
            timeout);
    }
    // Null if there is no book view or it is of another kind. It is fetched anew for each use, so
    // no pointer is kept while the controller may replace its view.
    FVPDFBookView* pdfView() const { return dynamic_cast<FVPDFBookView*>(controller->bookView().get()); }
    std::string pageString() const {
        return FVBookPosition::pageStringForSection(controller->positionState(), 0, controller->page(), false)
            .value_or("");
    }
    // The middle of a link box of the page shown, in the window: found where the view finds
    // the link, so the click lands where the page draws it.
    std::optional<ui::Point> linkInWindow(const Contents::Box& box) {
        FVPDFBookView* view = pdfView();
        if (!view) return std::nullopt;
        const ui::Rect b = view->bounds();
        // Tries points 8 apart across and 4 apart down, from the top left, and stops at the first
        // link with the wanted target. The click then goes to the middle of the link's rectangle,
        // not to the point found, which may lie right on its border.
        for (double y = 0; y < b.height(); y += 4)
            for (double x = 0; x < b.width(); x += 8) {
                auto link = view->linkAtPoint({x, y});
                if (!link || link->page != box.page) continue;
                const ui::Rect r = ui::PopoverController::rectInWindow(*view, link->rect);
                return ui::Point{r.midX(), r.midY()};
            }
        return std::nullopt;
    }

    // Declared first and so destroyed last: the directory with the database file outlives the
    // library and the database object that use it.
    testsupport::TempDir dir;
    std::shared_ptr<FMDatabase> db;
    std::shared_ptr<FVLibrary> library;
    std::shared_ptr<FVBookController> controller;
    std::shared_ptr<ui::Window> window;
};

TEST_F(PdfLinkClick, ARealClickOnAContentsLinkGoesToItsPage) {
    testsupport::writeFile(dir.file("contents.pdf"), contentsBook());
    auto book = library->importBookWithPath(dir.file("contents.pdf"), true, std::nullopt, std::nullopt, "");
    ASSERT_TRUE(book);
    window = std::make_shared<ui::Window>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ASSERT_TRUE(testsupport::waitUntilShown(*window));
    // The book is set once the window is shown, and the real input is created after the page has
    // rendered.
    controller->setBook(book);
    ASSERT_TRUE(rendered());
    ASSERT_TRUE(pdfView());
    testsupport::RealInput input(*window);
    ASSERT_TRUE(input.available()) << "XTEST on the virtual display";

    for (const Contents::Box& box : {Contents::kNamed, Contents::kExplicit, Contents::kPlainDest}) {
        SCOPED_TRACE(box.page);
        // Back on the contents page.
        if (controller->page() != 1.0) {
            // Each followed link leaves the contents page, so the next round has to go back. This
            // is done by a direct call, not a click, to keep the link under test the one thing
            // that the mouse does.
            ASSERT_TRUE(controller->bookView()->loadBookTargetPosition(FVBookTargetPosition::initWithSection(0, 1)));
        }
        // The page number alone is not enough: the links are searched and clicked after the page
        // has rendered again and takes input.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return controller->page() == 1.0; }, 10));
        ASSERT_TRUE(rendered());
        EXPECT_EQ(pageString(), "Page 1/5");
        const auto at = linkInWindow(box);
        ASSERT_TRUE(at) << "the link is on the page";
        // Takes the picture of the contents page once, in the round of the first link.
        if (box.page == Contents::kNamed.page) {
            EXPECT_TRUE(window->snapshotPNG(artifact("pdf-link-contents.png")));
        }
        input.click(*at);
        // A wrong page does not end the test here, so the message, the page text and the alert
        // check below can still show what the click did.
        EXPECT_TRUE(core::runMainLoopUntil([&] { return controller->page() == box.page; }, 10))
            << "on page " << controller->page();
        ASSERT_TRUE(rendered());
        EXPECT_EQ(pageString(), "Page " + std::to_string(box.page) + "/5");
        for (const auto& alert : ui::AlertView::visibleAlerts())
            EXPECT_NE(alert->title(), "Invalid Link") << "no alert about the link";
    }
    EXPECT_TRUE(window->snapshotPNG(artifact("pdf-link-followed.png")));
}

}  // namespace
