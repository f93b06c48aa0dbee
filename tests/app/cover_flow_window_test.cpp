// Cover flow in the program's window: opened and closed by its command through the shell,
// what it looks like, and what clicks and drags on it do, down to the information screen and
// the reader it leads to.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "RestAndAnswers.h"
#include "BuildConfig.h"
#include "FVAlbumController.h"
#include "FVBookController.h"
#include "FVBookInfoController.h"
#include "FVCoverFlowController.h"
#include "FVLibraryController.h"
#include "FolivoDefaults.h"
#include "PictureSupport.h"
#include "RealInput.h"
#include "Settling.h"
#include "SimulatedRun.h"
#include "WindowSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/ui/Device.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TabBarController.h"
#include "OwnDisplay.h"
#include "platform/ui/Window.h"

namespace {

// Real X events: each test on a display of its own under ctest.
const testsupport::OwnDisplay ownDisplay("CoverFlowWindowTest");

using testsupport::Pixel;

// Neighbours get colours far apart (steps of the golden angle round the hue circle).
std::array<int, 3> colourOf(int i) {
    const double h = std::fmod(i * 0.381966, 1.0) * 6.0;
    const double f = h - std::floor(h);
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(h)) {
        case 0: r = 1, g = f; break;
        case 1: r = 1 - f, g = 1; break;
        case 2: g = 1, b = f; break;
        case 3: g = 1 - f, b = 1; break;
        case 4: r = f, b = 1; break;
        default: r = 1, b = 1 - f; break;
    }
    return {static_cast<int>(std::lround(r * 255)), static_cast<int>(std::lround(g * 255)),
            static_cast<int>(std::lround(b * 255))};
}

bool shows(const Pixel& p, const std::array<int, 3>& c, double brightness = 1.0, int tolerance = 14) {
    return testsupport::looksLike(p, static_cast<int>(c[0] * brightness), static_cast<int>(c[1] * brightness),
                                  static_cast<int>(c[2] * brightness), tolerance);
}

class CoverFlowWindowTest : public testsupport::EmptyLibraryRunTest {
protected:
    void TearDown() override {
        if (run_) gtk_window_set_default_size(run_->delegate->window()->gtkWindow(), 768, 1024);
        testsupport::EmptyLibraryRunTest::TearDown();
    }
    FolivoAppDelegate& shell() { return *run_->delegate; }
    FVLibrary& library() { return *FVLibrary::sharedLibrary(); }
    ui::TabBarController& tabs() { return *shell().tabController(); }
    ui::NavigationController& nav() { return *shell().libraryNavController(); }
    FVLibraryController& list() {
        tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
        auto root = std::dynamic_pointer_cast<FVLibraryController>(nav().viewControllers().front());
        EXPECT_TRUE(root);
        root->view();
        EXPECT_TRUE(testsupport::waitUntilIdle());
        return *root;
    }
    void chooseMode(int mode) {
        GtkWidget* button = list().modeControl()->segmentWidget(static_cast<std::size_t>(mode));
        ASSERT_TRUE(button);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }

    // Books "Book 00" ... by "Writer 00" ..., each with a thumbnail of its own colour; the
    // one at tall gets a cover twice as tall as wide.
    void importBooks(int count, int tall = -1) {
        for (int i = 0; i < count; ++i) {
            const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
            auto book = importBook("Book " + n, "Writer " + n);
            ASSERT_TRUE(book);
            const auto c = colourOf(i);
            const auto thumb = testsupport::solidImage(i == tall ? 60 : 80, 120, c[0] / 255.0, c[1] / 255.0,
                                                       c[2] / 255.0);
            library().setImageData(std::nullopt, thumb.pngData(), book);
            books_.push_back(book);
        }
        library().updateAlbum(*library().allAlbum(), FVLibrary::SortTitle);
    }
    // The window made landscape, 1024 x 768; false when the display server would not.
    // Turns the window to a landscape 1024x768: the X server's window first, then the program's.
    void landscape() {
        ASSERT_TRUE(testsupport::resizeOnTheServer(*shell().window(), 1024, 768))
            << "the X server did not resize the window";
        ASSERT_TRUE(core::runMainLoopUntil(
            [&] {
                return shell().window()->bounds().width() == 1024 && shell().window()->bounds().height() == 768;
            },
            10))
            << "the program's window did not follow the X server's";
    }
    std::shared_ptr<FVCoverFlowController> shown() {
        return std::dynamic_pointer_cast<FVCoverFlowController>(tabs().modalViewController());
    }
    // Opens cover flow with the command and waits for its row and its near covers.
    FVCoverFlowView* open() {
        EXPECT_TRUE(shell().toggleCoverFlowAction());
        return waitForRow();
    }
    // fillsWindow: the row has the window's width (not while a resize may still be under way).
    FVCoverFlowView* waitForRow(bool fillsWindow = true) {
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                auto cf = shown();
                return cf && cf->isViewLoaded() && cf->coverFlowView()->layerCount() == 25 &&
                       (!fillsWindow || cf->coverFlowView()->bounds().width() == shell().window()->bounds().width());
            },
            20));
        auto cf = shown();
        if (!cf) return nullptr;
        auto* row = cf->coverFlowView();
        waitForCovers(*row);
        return row;
    }
    void waitForCovers(FVCoverFlowView& row) {
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                for (int i = 5; i < 20; ++i) {
                    auto& l = *row.coverLayers()[i];
                    if (!l.isHidden() && (!l.image() || l.image().sameAs(row.placeholderCover()))) return false;
                }
                return true;
            },
            15));
        settleAnimations(row);
    }
    static void settleAnimations(FVCoverFlowView& row) {
        EXPECT_TRUE(core::runMainLoopUntil(
            [&] {
                for (auto& l : row.coverLayers())
                    if (l->isAnimating()) return false;
                return true;
            },
            10));
        EXPECT_TRUE(testsupport::waitUntilIdle());
    }
    // A picture of the window once its views have come to rest and it has been drawn since.
    gfx::Image picture(const std::string& name) {
        EXPECT_TRUE(core::runMainLoopUntil([&] { return testsupport::atRest(*shell().window()); }, 10));
        EXPECT_TRUE(testsupport::waitUntilSettled(*shell().window()));
        const std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/" + name;
        core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
        EXPECT_TRUE(shell().window()->snapshotPNG(path));
        return gfx::Image::fromFile(path);
    }
    // Where in the window the middle of the box of a flat layer slot shows.
    static ui::Point boxMiddle(FVCoverFlowView& row, int slot) {
        const ui::Rect box = row.homeFrame(slot);
        const ui::Rect c = row.containerLayer().frame();
        return {c.x() + box.x() + box.width() / 2, c.y() + box.y() + box.height() / 2};
    }
    // The middle of the longest run of the colour along the row of the picture at y, from x0 on.
    static std::optional<ui::Point> findColour(const gfx::Image& pic, const std::array<int, 3>& c, int y, int x0,
                                               int x1) {
        int bestStart = -1, bestLength = 0, start = -1;
        for (int x = x0; x <= x1; ++x) {
            const bool hit = x < x1 && shows(testsupport::pixelAt(pic, x, y), c);
            if (hit && start < 0) start = x;
            if (!hit && start >= 0) {
                if (x - start > bestLength) bestStart = start, bestLength = x - start;
                start = -1;
            }
        }
        if (bestLength < 3) return std::nullopt;
        return ui::Point{bestStart + bestLength / 2.0, static_cast<double>(y)};
    }
    // From the highest to the lowest pixel of the column that shows the colour.
    static int columnExtent(const gfx::Image& pic, const std::array<int, 3>& c, int x, int y0, int y1) {
        int first = -1, last = -1;
        for (int y = y0; y < y1; ++y)
            if (shows(testsupport::pixelAt(pic, x, y), c)) {
                if (first < 0) first = y;
                last = y;
            }
        return first < 0 ? 0 : last - first + 1;
    }
    // The first and last columns between x0 and x1 that show the colour between y0 and y1.
    static std::pair<int, int> columns(const gfx::Image& pic, const std::array<int, 3>& c, int x0, int x1, int y0,
                                       int y1) {
        int first = -1, last = -1;
        for (int x = x0; x < x1; ++x)
            if (columnExtent(pic, c, x, y0, y1) > 0) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
    static void click(FVCoverFlowView& row, ui::Point p, double jitter = 0) {
        row.touchFeed().pointerPressed(p);
        if (jitter != 0) {
            row.touchFeed().pointerMoved({p.x + jitter, p.y});
            row.touchFeed().pointerMoved({p.x, p.y + jitter});
        }
        row.touchFeed().pointerReleased(p);
    }
    // The moves come back to back, with no time passing between them: the row's 0.2 s
    // still-pointer timer cannot fire in the middle of a drag however loaded the machine is.
    static void drag(FVCoverFlowView& row, ui::Point from, double dx, int moves, bool release = true) {
        row.touchFeed().pointerPressed(from);
        for (int i = 1; i <= moves; ++i) row.touchFeed().pointerMoved({from.x + dx * i / moves, from.y});
        if (release) row.touchFeed().pointerReleased({from.x + dx, from.y});
    }
    static void expectAtHome(FVCoverFlowView& row) {
        for (int i = 0; i < row.layerCount(); ++i) {
            const auto& l = *row.coverLayers()[i];
            if (l.isHidden()) continue;
            EXPECT_NEAR(l.frame().x(), row.homeFrame(i).x(), 0.01) << i;
            EXPECT_NEAR(l.frame().y(), row.homeFrame(i).y(), 0.01) << i;
        }
    }

    std::vector<std::shared_ptr<FVBook>> books_;
};

TEST_F(CoverFlowWindowTest, WhatTheRowLooksLikeAndWhatClicksDo) {
    importBooks(30);
    ASSERT_NO_FATAL_FAILURE(landscape());
    // A wide window on the desktop turns nothing by itself.
    ASSERT_TRUE(testsupport::waitUntilSettled(*shell().window()));
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(tabs().modalViewController());
    list().setFocusBook(books_[5]);
    auto* row = open();
    ASSERT_TRUE(row);
    ASSERT_TRUE(shown()->centerBook());
    EXPECT_EQ(shown()->centerBook()->objectId(), books_[5]->objectId());
    EXPECT_EQ(row->centerCoverIndex(), 5);

    const gfx::Image pic = picture("cover-flow.png");
    ASSERT_TRUE(pic);
    ASSERT_EQ(pic.width(), 1024);
    const ui::Point centre = boxMiddle(*row, 12);
    const Pixel mid = testsupport::pixelAt(pic, static_cast<int>(centre.x), static_cast<int>(centre.y));
    EXPECT_TRUE(shows(mid, colourOf(5))) << testsupport::describe(mid);
    // The mirror, away from the labels' text: the same colour, darkened to about 40 %.
    const double boxBottom = row->containerLayer().frame().y() + row->homeFrame(12).maxY();
    const Pixel mirror =
        testsupport::pixelAt(pic, static_cast<int>(centre.x - 45), static_cast<int>(boxBottom + 150));
    EXPECT_TRUE(shows(mirror, colourOf(5), 0.4, 16)) << testsupport::describe(mirror);
    EXPECT_EQ(row->textLabel()->text(), "Book 05");
    EXPECT_EQ(row->secondaryLabel()->text(), "Writer 05");
    // Title and author stand below the reflection, not over it, and inside the view.
    EXPECT_GE(row->textLabel()->frame().y(), boxBottom + row->homeFrame(12).height());
    EXPECT_LE(row->secondaryLabel()->frame().maxY(), row->bounds().height());

    // The covers either side face the centre: their far ends look taller.
    const int top = static_cast<int>(row->containerLayer().frame().y());
    const int bottom = static_cast<int>(boxBottom + 1);
    for (int side : {+1, -1}) {
        const auto c = colourOf(5 + side);
        const int cx = static_cast<int>(centre.x);
        auto [first, last] = side > 0 ? columns(pic, c, cx, pic.width(), top, bottom) : columns(pic, c, 0, cx, top, bottom);
        ASSERT_GT(last - first, 20) << side;
        const int nearEnd = side > 0 ? first + 4 : last - 4;
        const int farEnd = side > 0 ? last - 4 : first + 4;
        EXPECT_GT(columnExtent(pic, c, farEnd, top, bottom), columnExtent(pic, c, nearEnd, top, bottom) + 10)
            << side;
    }

    // A click on the reflection under a side cover does nothing.
    auto reflected = findColour(pic, colourOf(6), static_cast<int>(centre.y), static_cast<int>(centre.x), 1024);
    ASSERT_TRUE(reflected);
    click(*row, {reflected->x, boxBottom + 60});
    // Past the row's still-pointer timer, and any move it would have begun.
    ASSERT_TRUE(testsupport::waitPastTimers(0.4));
    settleAnimations(*row);
    EXPECT_EQ(row->centerCoverIndex(), 5);
    EXPECT_EQ(shown().get(), tabs().modalViewController().get());

    // A click on what shows the book two places right brings it to the centre.
    auto two = findColour(pic, colourOf(7), static_cast<int>(centre.y), static_cast<int>(centre.x), 1024);
    ASSERT_TRUE(two);
    click(*row, *two);
    settleAnimations(*row);
    EXPECT_EQ(row->centerCoverIndex(), 7);
    expectAtHome(*row);
    EXPECT_EQ(row->textLabel()->text(), "Book 07");

    // A click with a little jitter is still a click.
    waitForCovers(*row);
    const gfx::Image after = picture("cover-flow-moved.png");
    auto left = findColour(after, colourOf(6), static_cast<int>(centre.y), 0, static_cast<int>(centre.x));
    ASSERT_TRUE(left);
    click(*row, *left, 2);
    settleAnimations(*row);
    EXPECT_EQ(row->centerCoverIndex(), 6);

    // A book imported meanwhile joins the row.
    auto extra = importBook("Book 99", "Writer 99");
    ASSERT_TRUE(extra);
    EXPECT_TRUE(core::runMainLoopUntil([&] { return row->count() == 31; }, 10));
    EXPECT_EQ(row->centerCoverIndex(), 6);
}

TEST_F(CoverFlowWindowTest, ClickInTheEmptyPartOfAPortraitCoverGoesToTheNeighbour) {
    importBooks(30, 5);
    ASSERT_NO_FATAL_FAILURE(landscape());
    list().setFocusBook(books_[5]);
    auto* row = open();
    ASSERT_TRUE(row);
    ASSERT_EQ(row->centerCoverIndex(), 5);
    const ui::Point centre = boxMiddle(*row, 12);
    click(*row, {centre.x - 100, centre.y});
    settleAnimations(*row);
    EXPECT_EQ(row->centerCoverIndex(), 4);
}

TEST_F(CoverFlowWindowTest, Drags) {
    importBooks(30);
    ASSERT_NO_FATAL_FAILURE(landscape());
    list().setFocusBook(books_[5]);
    auto* row = open();
    ASSERT_TRUE(row);
    const double step = row->bounds().width() / 7.0;
    const ui::Point centre = boxMiddle(*row, 12);
    drag(*row, centre, 3.5 * step, 10);
    settleAnimations(*row);
    EXPECT_EQ(row->centerCoverIndex(), 2);
    expectAtHome(*row);
    picture("cover-flow-dragged.png");

    // Past the first cover the row follows the pointer, and comes back on release.
    row->setCenterCoverIndex(0);
    settleAnimations(*row);
    drag(*row, centre, 2 * step, 10, false);
    EXPECT_EQ(row->centerCoverIndex(), 0);
    EXPECT_NEAR(row->coverLayers()[12]->frame().x(), row->homeFrame(12).x() + 2 * step, 0.01);
    row->touchFeed().pointerReleased({centre.x + 2 * step, centre.y});
    settleAnimations(*row);
    EXPECT_EQ(row->centerCoverIndex(), 0);
    expectAtHome(*row);
}

TEST_F(CoverFlowWindowTest, TheCentreCoverOpensBookInfoAndBack) {
    importBooks(30);
    ASSERT_NO_FATAL_FAILURE(landscape());
    list().setFocusBook(books_[5]);
    auto* row = open();
    ASSERT_TRUE(row);
    auto flow = shown();
    const ui::Point centre = boxMiddle(*row, 12);
    // Two clicks: the second comes while the row is fading out.
    click(*row, centre);
    click(*row, centre);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10));
    ASSERT_EQ(nav().viewControllers().size(), 2u);
    auto info = std::dynamic_pointer_cast<FVBookInfoController>(nav().topViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->book()->objectId(), books_[5]->objectId());
    EXPECT_FALSE(info->editable());
    EXPECT_EQ(info->navigationItem().title(), "Book Info");
    auto read = info->navigationItem().rightBarButtonItem();
    auto cancel = info->navigationItem().leftBarButtonItem();
    ASSERT_TRUE(read);
    ASSERT_TRUE(cancel);
    EXPECT_EQ(read->title(), "Read");
    EXPECT_EQ(read->style(), ui::BarButtonItemStyle::Bordered);
    EXPECT_EQ(cancel->systemItem(), ui::BarButtonSystemItem::Cancel);
    EXPECT_TRUE(tabs().isTabBarHidden());
    // The row has faded out with its centre cover turned away.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !row->window(); }, 10));
    EXPECT_FALSE(row->coverLayers()[12]->transform().isIdentity());
    picture("cover-flow-book-info.png");

    // Cancel: the same cover flow again, its centre cover back in place; the information
    // screen goes half a second later.
    const double start = g_get_monotonic_time() / 1e6;
    cancel->action()();
    EXPECT_EQ(tabs().modalViewController(), flow);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !std::dynamic_pointer_cast<FVBookInfoController>(nav().topViewController()); }, 10));
    EXPECT_GE(g_get_monotonic_time() / 1e6 - start, 0.45);
    settleAnimations(*row);
    EXPECT_TRUE(row->coverLayers()[12]->transform().isIdentity());
    expectAtHome(*row);

    // Read: the book on the reading screen; the information screen goes half a second later.
    click(*row, centre);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10));
    info = std::dynamic_pointer_cast<FVBookInfoController>(nav().topViewController());
    ASSERT_TRUE(info);
    info->navigationItem().rightBarButtonItem()->action()();
    EXPECT_FALSE(shell().coverFlowController());
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !std::dynamic_pointer_cast<FVBookInfoController>(nav().topViewController()); }, 10));
    ASSERT_TRUE(shell().bookController());
    ASSERT_TRUE(shell().bookController()->book());
    EXPECT_EQ(shell().bookController()->book()->objectId(), books_[5]->objectId());
    EXPECT_TRUE(tabs().modalViewController());
    // The list follows the book that was chosen.
    EXPECT_EQ(list().focusBook()->objectId(), books_[5]->objectId());

    // Once the reader is closed, the command makes a new cover flow.
    shell().dismissBookController();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10));
    tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab);
    ASSERT_TRUE(testsupport::waitUntilIdle());
    ASSERT_TRUE(open());
    EXPECT_NE(shown(), flow);
}


TEST_F(CoverFlowWindowTest, TheKeyOpensAndClosesItOverTheList) {
    importBooks(40);
    chooseMode(FVLibraryController::BooksMode);
    auto& window = *shell().window();
    struct Case {
        std::string open, close;
    };
    for (const auto& c : {Case{"key", "key"}, Case{"action", "escape"}}) {
        list().setFocusBook(books_[12]);
        if (c.open == "key")
            EXPECT_TRUE(window.handleKey(ui::Key::F8));
        else
            EXPECT_TRUE(run_->app.activateAction(FolivoAppDelegate::CoverFlowActionName));
        auto* row = waitForRow();
        ASSERT_TRUE(row) << c.open;
        EXPECT_EQ(row->centerCoverIndex(), 12) << c.open;
        int sortedBy = -1;
        EXPECT_EQ(shown()->album(), list().albumSortedBy(sortedBy));
        EXPECT_EQ(shown()->sortedBy(), FVLibrary::SortTitle);
        row->setCenterCoverIndex(20);
        EXPECT_TRUE(window.handleKey(c.close == "key" ? ui::Key::F8 : ui::Key::Escape)) << c.close;
        EXPECT_FALSE(shell().coverFlowController());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10)) << c.close;
        ASSERT_TRUE(list().focusBook());
        EXPECT_EQ(list().focusBook()->objectId(), books_[20]->objectId()) << c.close;
    }
    // Escape with nothing open is no command.
    EXPECT_FALSE(window.handleKey(ui::Key::Escape));
}

TEST_F(CoverFlowWindowTest, LeftAndRightMoveTheRowByOneCover) {
    // Enough books that the list can scroll any of the first ones to its top.
    importBooks(40);
    chooseMode(FVLibraryController::BooksMode);
    auto& window = *shell().window();
    list().setFocusBook(books_[4]);
    ASSERT_TRUE(window.handleKey(ui::Key::F8));
    auto* row = waitForRow();
    ASSERT_TRUE(row);
    ASSERT_EQ(4, row->centerCoverIndex());
    testsupport::RealInput input(window);
    ASSERT_TRUE(input.available()) << "XTEST on the virtual display";
    input.key("Right");
    EXPECT_EQ(5, row->centerCoverIndex());
    input.key("Left");
    input.key("Left");
    EXPECT_EQ(3, row->centerCoverIndex());
    row->setCenterCoverIndex(39);
    input.key("Right");
    EXPECT_EQ(39, row->centerCoverIndex()) << "the last cover stays";
    row->setCenterCoverIndex(21);
    input.key("Left");
    input.key("Escape");
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10));
    ASSERT_TRUE(list().focusBook());
    EXPECT_EQ(list().focusBook()->objectId(), books_[20]->objectId());
}

TEST_F(CoverFlowWindowTest, EachModeOpensItsOwnAlbumAndSort) {
    importBooks(6);
    struct Case {
        int mode;
        int sortedBy;
    };
    for (auto c : {Case{FVLibraryController::AuthorsMode, FVLibrary::SortAuthor},
                   Case{FVLibraryController::GroupsMode, FVLibrary::SortTitle}}) {
        chooseMode(c.mode);
        ASSERT_TRUE(shell().toggleCoverFlowAction()) << c.mode;
        ASSERT_TRUE(waitForRow()) << c.mode;
        EXPECT_EQ(shown()->album(), library().allAlbum()) << c.mode;
        EXPECT_EQ(shown()->sortedBy(), c.sortedBy) << c.mode;
        if (c.mode == FVLibraryController::GroupsMode) EXPECT_EQ(shown()->coverFlowView()->centerCoverIndex(), 0);
        ASSERT_TRUE(shell().closeCoverFlowAction());
        ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10));
    }
    // An author's list pushed over the tab opens on that author's books, in its own order.
    chooseMode(FVLibraryController::AuthorsMode);
    auto& table = *list().tableView();
    table.delegate()->tableViewDidSelectRowAtIndexPath(table, ui::IndexPath{0, 0});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return nav().viewControllers().size() == 2; }, 10));
    auto author = std::dynamic_pointer_cast<FVAlbumController>(nav().topViewController());
    ASSERT_TRUE(author);
    // The author's list has slid in.
    ASSERT_TRUE(core::runMainLoopUntil(
        [&] { return author->isAppearing() && testsupport::atRest(*shell().window()); }, 10));
    int sortedBy = -1;
    auto album = author->albumSortedBy(sortedBy);
    ASSERT_TRUE(shell().toggleCoverFlowAction());
    ASSERT_TRUE(waitForRow());
    EXPECT_EQ(shown()->album(), album);
    EXPECT_EQ(shown()->sortedBy(), sortedBy);
    EXPECT_EQ(shown()->books().size(), 1u);
}

TEST_F(CoverFlowWindowTest, TheKeyDoesNothingElsewhere) {
    importBooks(3);
    struct Case {
        std::string what;
        std::function<void()> arrange, undo;
    };
    auto& defaults = FolivoDefaults::sharedDefaults();
    const std::vector<Case> cases = {
        {"setting off", [&] { defaults.setCoverFlow(false); }, [&] { defaults.setCoverFlow(true); }},
        {"another tab", [&] { tabs().setSelectedIndex(FolivoAppDelegate::InfoTab); },
         [&] { tabs().setSelectedIndex(FolivoAppDelegate::LibraryTab); }},
        {"reading", [&] { shell().presentBook(books_[0], false); },
         [&] {
             shell().dismissBookController();
             core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10);
         }},
        {"book info on top", [&] { nav().pushViewController(std::make_shared<FVBookInfoController>(books_[1]), false); },
         [&] { nav().popViewControllerAnimated(false); }},
    };
    for (const auto& c : cases) {
        list();
        c.arrange();
        ASSERT_TRUE(testsupport::waitUntilIdle());
        const auto modal = tabs().modalViewController();
        EXPECT_FALSE(shell().toggleCoverFlowAction()) << c.what;
        ASSERT_TRUE(testsupport::waitUntilIdle());  // what the command would set off comes through the loop
        EXPECT_FALSE(shell().coverFlowController()) << c.what;
        EXPECT_EQ(tabs().modalViewController(), modal) << c.what;
        c.undo();
        ASSERT_TRUE(testsupport::waitUntilIdle());
    }
    // The tip that tells of the command names its key on the desktop.
    EXPECT_EQ(core::L("Rotating your device horizontally while in the Library tab will display the current book "
                      "listing in Cover Flow mode."),
              "Press F8 in the Library tab to show the current book listing in Cover Flow; F8 or Escape returns to "
              "the list.");
}

TEST_F(CoverFlowWindowTest, ThePhoneOpensItByTurning) {
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    startRun();
    importBooks(40);
    list().setFocusBook(books_[3]);
    ASSERT_NO_FATAL_FAILURE(landscape());
    // The turn has settled before the row is looked at.
    ASSERT_TRUE(testsupport::waitUntilSettled(*shell().window()));
    auto* row = waitForRow(false);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->centerCoverIndex(), 3);
    row->setCenterCoverIndex(6);
    gtk_window_set_default_size(shell().window()->gtkWindow(), 768, 1024);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return !tabs().modalViewController(); }, 10));
    EXPECT_FALSE(shell().coverFlowController());
    ASSERT_TRUE(list().focusBook());
    EXPECT_EQ(list().focusBook()->objectId(), books_[6]->objectId());
}

}  // namespace
