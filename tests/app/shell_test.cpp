/*
 * Runs the application delegate through whole simulated lives, from launch to termination, and
 * checks its static helpers against tables. Building a run performs the launch; settle() then
 * turns the main loop until a start-up step has been taken, and terminate() ends the run. The
 * library, defaults, application state and download manager are shared by the whole process, so
 * what one run leaves there is what the next one finds. Several tests rely on that to play a
 * second start, an upgrade or a crash, while others start afresh for each case.
 */
#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <filesystem>

#include "FVBookController.h"
#include "FVBookTranslator.h"
#include "FVCatalogEntryDownloadManager.h"
#include "FVEditBookSourceController.h"
#include "FVGetBooksController.h"
#include "FVLibrary.h"
#include "FVStringAdditions.h"
#include "FolivoAppDelegate.h"
#include "FolivoAppState.h"
#include "FolivoDefaults.h"
#include "BuildConfig.h"
#include "PictureSupport.h"
#include "SimulatedRun.h"
#include "TestSupport.h"
#include "WindowSupport.h"
#include "platform/core/Bundle.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Paths.h"
#include "platform/core/Strings.h"
#include "platform/gfx/Image.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TabBar.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"

namespace {

using testsupport::SimulatedRun;

using ShellTest = testsupport::FreshInstallTest;

TEST_F(ShellTest, StartupStepsRunInOrderAndTheSplashFades) {
    SimulatedRun run;
    EXPECT_TRUE(run.answer);
    // The constructor has performed the launch step alone. The later steps hang on timers, which
    // cannot fire until the main loop turns.
    EXPECT_EQ(run.delegate->steps(), std::vector<std::string>{"launch"});
    EXPECT_TRUE(run.delegate->splashView());
    EXPECT_EQ(FVLibrary::sharedLibrary(), nullptr) << "the library is made by the 0.0 s step, not at launch";
    run.settle("postLaunch");
    ASSERT_NE(FVLibrary::sharedLibrary(), nullptr);
    // The shared folder is read at the 0.1 s step and at every activation.
    std::vector<std::string> handed;
    // Collects the handed-over files in a list, so the test can tell which scan of the shared
    // folder found which book.
    FVLibrary::sharedLibrary()->setSharedFileHandler([&](const std::string& url) { handed.push_back(url); });
    auto drop = [](const std::string& name) {
        std::string path = FVStringAdditions::stringWithImportExportPath() + "/" + name;
        testsupport::writeFile(path, "a book");
        // Dates the file a minute back, so that it does not look freshly written when the folder
        // is scanned.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    };
    // (A loaded machine may run both timers in one turn of the loop: then only the
    // activation below is seen.)
    const bool beforeUIStep = !run.hasStep("postUI");
    if (beforeUIStep) drop("first.epub");
    run.settle();
    EXPECT_EQ(run.delegate->steps(), (std::vector<std::string>{"launch", "postLaunch", "postUI"}));
    // Holds only if first.epub was in the folder before the 0.1 s step. When both timers fired in
    // one turn, nothing was dropped and there is nothing to check.
    if (beforeUIStep) {
        ASSERT_EQ(handed.size(), 1u);
        EXPECT_TRUE(core::hasSuffix(handed[0], "/first.epub"));
    }
    // Emptied so that the next count belongs to the activation alone. A count of 1 then also shows
    // that first.epub is not handed over a second time.
    handed.clear();
    drop("second.epub");
    run.delegate->applicationDidBecomeActive(run.app);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(core::hasSuffix(handed[0], "/second.epub"));
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !run.delegate->splashView(); }, 10)) << "the splash fades out";
    EXPECT_EQ(FolivoDefaults::sharedDefaults().lastLaunchVersion(), "3.0");
    EXPECT_TRUE(core::Paths::exists(FVStringAdditions::stringWithFolivoSystemPath() + "/DB.dat"));
    auto tabs = run.delegate->tabController()->viewControllers();
    ASSERT_EQ(tabs.size(), 4u);
    std::vector<std::string> titles;
    for (const auto& t : tabs) {
        titles.push_back(t->tabBarItem().title());
        // An icon above each title, as the settings' tabs have.
        EXPECT_TRUE(t->tabBarItem().image()) << t->tabBarItem().title();
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Library", "Get Books", "Now Reading", "Info"}));
    run.terminate();
}

// Starts the program with a URL and follows it to its end: a book address is queued for download,
// a catalog address opens the source editor with its fields filled, and other schemes are refused.
TEST_F(ShellTest, OpenedURLsReachTheDownloadsOrTheSourceEditor) {
    struct Case {
        std::string url;
        bool accepted;
        int subtab;
        std::string downloaded;  // empty: nothing queued
        std::string sourceLocation;
    };
    const std::vector<Case> cases = {
        {"epub://127.0.0.1:9/b.epub", true, 2, "http://127.0.0.1:9/b.epub", ""},
        {"https://127.0.0.1:9/b.epub", true, 2, "https://127.0.0.1:9/b.epub", ""},
        {"folivocatalogs://feeds.example/opds", true, 1, "", "https://feeds.example/opds"},
        {"mailto:someone@example.org", false, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Declared before the run, so it is destroyed after it. The cases must not see each
        // other's leftovers, as the queue and the selected tab are read from shared objects.
        Row fresh(*this);
        SimulatedRun run(c.url);
        EXPECT_EQ(run.answer, c.accepted);
        // A refused URL still lets both start-up timers run.
        run.settle(c.accepted ? "postLaunchURL" : "postUI");
        // The 0.1 s step waits for the window's first frame, which a loaded machine may draw late.
        run.settle("postUI");
        EXPECT_TRUE(run.hasStep("postLaunch"));
        EXPECT_TRUE(run.hasStep("postUI"));
        EXPECT_EQ(run.hasStep("postLaunchURL"), c.accepted);
        auto entries = FVCatalogEntryDownloadManager::sharedManager().incompleteEntries();
        // An empty queue is turned into an empty string, so one comparison serves both the rows
        // that download and those that must not.
        EXPECT_EQ(entries.empty() ? std::string() : entries[0]->URL()->absoluteString(), c.downloaded);
        auto editor = std::dynamic_pointer_cast<FVEditBookSourceController>(
            run.delegate->getBooksNavController()->topViewController());
        // The cast gives null when another screen is on top, which again compares as an empty
        // string. For the catalog row the editor's name is the host of the address.
        EXPECT_EQ(editor ? editor->location() : std::string(), c.sourceLocation);
        if (editor) EXPECT_EQ(editor->name(), "feeds.example");
        if (c.accepted) {
            EXPECT_EQ(FolivoAppState::sharedState().selectedTab(), FolivoAppDelegate::GetBooksTab);
            EXPECT_EQ(FolivoAppState::sharedState().selectedSubtabForTab(FolivoAppDelegate::GetBooksTab), c.subtab);
            EXPECT_FALSE(FolivoAppState::sharedState().reading()) << "a launch URL keeps the reader closed";
        }
        run.terminate();
    }
}

// Checks the scheme rewriting by itself, without a run. Web, ftp and file addresses pass
// unchanged, the book and catalog schemes become http or, with a final s, https, and anything else
// gives no value. Schemes are matched by case, so "HTTP:" is refused.
TEST(ShellURLs, TransformationTable) {
    // Used for the two rows at the length limit. The prefix has 19 characters, so 20461 more make
    // an address of 20480, which passes; one more makes 20481, which is refused.
    const std::string longPrefix = "http://example.org/";
    struct Case {
        std::string in;
        std::optional<std::string> out;
        bool catalog;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, false},
        {"http://a.example/x", "http://a.example/x", false},
        {"https://a.example/x", "https://a.example/x", false},
        {"ftp://a.example/x.epub", "ftp://a.example/x.epub", false},
        {"file:///home/me/x.epub", "file:///home/me/x.epub", false},
        {"folivo://a.example/x", "http://a.example/x", false},
        {"folivos://a.example/x", "https://a.example/x", false},
        {"epub://a.example/x", "http://a.example/x", false},
        {"epubs://a.example/x", "https://a.example/x", false},
        {"pdb://a/x", "http://a/x", false},
        {"pdbs://a/x", "https://a/x", false},
        {"prc://a/x", "http://a/x", false},
        {"prcs://a/x", "https://a/x", false},
        {"pdf://a/x", "http://a/x", false},
        {"pdfs://a/x", "https://a/x", false},
        {"folivocatalog://a.example/feed", "http://a.example/feed", true},
        {"folivocatalogs://a.example/feed", "https://a.example/feed", true},
        {"HTTP://a.example/x", std::nullopt, false},
        {"mailto:x@example.org", std::nullopt, false},
        {"javascript:alert(1)", std::nullopt, false},
        {longPrefix + std::string(20480 - longPrefix.size(), 'x'), longPrefix + std::string(20480 - longPrefix.size(), 'x'), false},
        {longPrefix + std::string(20481 - longPrefix.size(), 'x'), std::nullopt, false},
    };
    for (const auto& c : cases) {
        // The two longest addresses begin alike and are far too long to print, so the trace shows
        // 40 characters and the length that tells them apart.
        SCOPED_TRACE(c.in.substr(0, 40) + " (" + std::to_string(c.in.size()) + ")");
        // Starts as true so that rows expecting false prove the flag is written, even when the
        // address is refused.
        bool catalog = true;
        EXPECT_EQ(FolivoAppDelegate::transformLaunchURL(c.in, catalog), c.out);
        EXPECT_EQ(catalog, c.catalog);
    }
}

// Checks the rewriting of store and book addresses with the store's host passed in. The flag asks
// for an address that leads to a book: with it, a plain page gives no value; without it, the same
// page comes back unchanged.
TEST(ShellURLs, BookSchemeRewriteWithAnOutsideStore) {
    auto rewrite = [](const std::string& s, bool require) {
        return FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(s, require, "store.example");
    };
    // The last part of the path, 123, becomes 123.epub and the "folivo" folder drops out. The next
    // line has no such part, so its address stays as it is.
    EXPECT_EQ(rewrite("https://store.example/book/folivo/123", false), "https://store.example/book/123.epub");
    EXPECT_EQ(rewrite("https://store.example/book/folivo/", false), "https://store.example/book/folivo/");
    EXPECT_EQ(rewrite("https://other.example/page.html", true), std::nullopt);
    // The file extension is compared without regard to case.
    EXPECT_EQ(rewrite("https://other.example/Book.EPUB", true), "https://other.example/Book.EPUB");
    EXPECT_EQ(rewrite("https://other.example/page.html", false), "https://other.example/page.html");
}

TEST(ShellRotation, SixteenOrientationPairs) {
    // from \ to: portrait, upside down, landscape left, landscape right (degrees)
    const int degrees[4][4] = {{0, 180, 90, -90}, {180, 0, -90, 90}, {-90, 90, 0, 180}, {90, -90, 180, 0}};
    // Orientations count from 1 and the table from 0: from 1 to 3 reads degrees[0][2], which is 90
    // degrees or about 1.5708 radians. Quarter turns change sign when reversed, while half turns
    // are +180 both ways.
    for (int from = 1; from <= 4; ++from)
        for (int to = 1; to <= 4; ++to)
            EXPECT_FLOAT_EQ(FolivoAppDelegate::angleForRotationFromOrientation(from, to),
                            static_cast<float>(degrees[from - 1][to - 1] * M_PI / 180.0))
                << from << " -> " << to;
}

// Checks the move of files from the documents folder into the system folder in three situations:
// files to move, a file already in place, and nothing to move at all.
TEST_F(ShellTest, SystemFolderTakesOlderFilesAlong) {
    std::string docs = FVStringAdditions::stringWithUserDocumentsPath();
    std::string system = FVStringAdditions::stringWithFolivoSystemPath();
    testsupport::writeFile(docs + "/DB.dat", "db");
    testsupport::writeFile(docs + "/Library/1/1.epub", "book");
    testsupport::writeFile(docs + "/BackgroundImages/background", "picture");
    testsupport::writeFile(docs + "/Shared/s", "s");
    // The settings store has already made an empty BackgroundImages folder of its own.
    core::Paths::removeAll(system);
    // An empty folder at the destination must not count as something already in place, or the
    // picture inside the old one would be left behind.
    core::Paths::createDirectories(system + "/BackgroundImages");
    FolivoAppDelegate::createSystemPath();
    EXPECT_EQ(testsupport::readFile(system + "/DB.dat"), "db");
    EXPECT_EQ(testsupport::readFile(system + "/Library/1/1.epub"), "book");
    EXPECT_EQ(testsupport::readFile(system + "/BackgroundImages/background"), "picture");
    EXPECT_TRUE(core::Paths::exists(system + "/Shared/s"));
    // The file has been moved and not copied, so the next call finds no old database to deal with.
    EXPECT_FALSE(core::Paths::exists(docs + "/DB.dat"));
    // Something already in place is never overwritten.
    testsupport::writeFile(docs + "/DB.dat", "older");
    FolivoAppDelegate::createSystemPath();
    EXPECT_EQ(testsupport::readFile(system + "/DB.dat"), "db");
    EXPECT_EQ(testsupport::readFile(docs + "/DB.dat"), "older");
    // Nothing to move is no failure.
    core::Paths::removeAll(system);
    // With both folders gone there is no source to read from, yet the system folder must still be
    // created for the library to use.
    core::Paths::removeAll(docs);
    FolivoAppDelegate::createSystemPath();
    EXPECT_TRUE(core::Paths::isDirectory(system));
}

// A bundle of its own with the real sample books, so an upgrade test can change them.
class SampleBundle {
public:
    // Copies the files the start-up needs into a temporary folder, then points the main bundle at
    // it. The switch comes last, since the copies are read from the original path. Declare it
    // before any run, so that it outlives the runs that read from it.
    SampleBundle() : original_(core::Bundle::main().resourcePath()) {
        for (const char* file : {"FolivoDefaults.plist", "Default.png", "Default-Portrait.png", "Default-Landscape.png",
                                 "welcome.epub", "default.epub", "welcome-cover.png", "welcome-thumb.png",
                                 "default-cover.jpg", "default-thumb.png"})
            testsupport::writeFile(dir_.file(file), testsupport::readFile(original_ + "/" + file));
        core::Bundle::main().setResourcePathForTesting(dir_.path());
    }
    std::string file(const std::string& name) const { return dir_.file(name); }
    // The body runs before the members are destroyed, so the bundle points at its old folder again
    // before the temporary one is given up.
    ~SampleBundle() { core::Bundle::main().setResourcePathForTesting(original_); }

private:
    testsupport::TempDir dir_;
    std::string original_;
};

// Plays four starts over the same stored data: first install, ordinary second start, upgrade on a
// phone and upgrade on a tablet. The inner blocks end one run before the next begins, and the
// settings changed between them show what each start touches.
TEST_F(ShellTest, FirstSecondAndUpgradeStarts) {
    SampleBundle bundle;
    auto& defaults = FolivoDefaults::sharedDefaults();
    // A restored book is opened, and so expanded, in the background: this test looks at
    // the sample books' files as they were imported.
    defaults.setRestoreBook(false);
    {
        SimulatedRun first;
        first.settle();
        auto* library = FVLibrary::sharedLibrary();
        ASSERT_EQ(library->allAlbumCount(), 2) << "the first start imports both sample books";
        auto welcome = library->booksWithValue(FolivoAppDelegate::WelcomeBookUUID, FVLibrary::PropertyUUID, 0);
        ASSERT_EQ(welcome.size(), 1u);
        EXPECT_EQ(welcome[0]->title(), "Welcome to Folivo");
        EXPECT_FALSE(library->descriptionForBook(*welcome[0]).value_or("").empty());
        auto story = library->booksWithValue(FolivoAppDelegate::SecondBookUUID, FVLibrary::PropertyUUID, 0);
        ASSERT_EQ(story.size(), 1u);
        EXPECT_EQ(story[0]->title(), "The Lantern at Weir End");
        for (const auto& book : {welcome[0], story[0]}) {
            // An EPUB is a ZIP archive and begins with the letters PK, so this shows that the
            // imported file is still packed.
            EXPECT_EQ(testsupport::readFile(library->pathForBook(*book, false)).substr(0, 2), "PK");
            EXPECT_TRUE(core::Paths::exists(library->imageFileForBook(*book, false)));
            EXPECT_TRUE(core::Paths::exists(library->thumbnailFileForBook(*book, false)));
        }
        EXPECT_TRUE(core::Paths::exists(bundle.file("welcome.epub"))) << "the bundle keeps its books";
        first.terminate();
    }
    // A cache size of 0 is a value the upgrade would replace. An ordinary start has to leave it
    // alone.
    defaults.setLibraryCacheSize(0);
    defaults.setTipIndex(4);
    {
        SimulatedRun second;
        second.settle();
        EXPECT_EQ(FVLibrary::sharedLibrary()->allAlbumCount(), 2) << "no second import";
        EXPECT_EQ(defaults.libraryCacheSize(), 0) << "only an upgrade mends the cache size";
        EXPECT_EQ(defaults.tipIndex(), 5) << "the start showed tip 4";
        second.terminate();
    }
    // An upgrade from 2.x on a phone: no reset, but the upgrade steps, and the sample books
    // get the bundle's content again (here the welcome book becomes the story).
    testsupport::writeFile(bundle.file("welcome.epub"), testsupport::readFile(bundle.file("default.epub")));
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Phone);
    defaults.setLastLaunchVersion(std::string("2.4"));
    // The vertical margin is expected to take over this 0.07 in the upgrade. The font scale of 2.0
    // is there to show that a phone's settings are not reset.
    defaults.setHorizontalMargin(0.07f);
    defaults.setFontScale(2.0f);
    {
        SimulatedRun upgrade;
        upgrade.settle();
        EXPECT_EQ(defaults.libraryCacheSize(), 330);
        EXPECT_EQ(defaults.tipIndex(), 1) << "the upgrade went back to tip 0, which then showed";
        EXPECT_FLOAT_EQ(defaults.verticalMargin(), 0.07f);
        EXPECT_FLOAT_EQ(defaults.fontScale(), 2.0f);
        EXPECT_EQ(defaults.lastLaunchVersion(), "3.0");
        auto* library = FVLibrary::sharedLibrary();
        auto welcome = library->booksWithValue(FolivoAppDelegate::WelcomeBookUUID, FVLibrary::PropertyUUID, 0);
        ASSERT_EQ(welcome.size(), 1u);
        EXPECT_EQ(testsupport::readFile(library->pathForBook(*welcome[0], false)),
                  testsupport::readFile(bundle.file("default.epub")));
        upgrade.terminate();
    }
    // On a tablet an upgrade from below 3 resets every setting, but not the run records.
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    // The phone upgrade has stored 3.0 as the last version, so the old one must be put back for
    // this start to count as an upgrade.
    defaults.setLastLaunchVersion(std::string("2.4"));
    defaults.setFolivo2InstallTime(1234.0);
    {
        SimulatedRun upgrade;
        EXPECT_TRUE(FolivoAppState::sharedState().crashed());
        upgrade.settle();
        // The scale was still 2.0 after the phone upgrade, so 1.25 shows that the reset took
        // place.
        EXPECT_FLOAT_EQ(defaults.fontScale(), 1.25f) << "the tablet default";
        EXPECT_TRUE(FolivoAppState::sharedState().crashed()) << "the crashed mark survives the reset";
        EXPECT_DOUBLE_EQ(defaults.folivo2InstallTime(), 1234.0);
        EXPECT_EQ(defaults.lastLaunchVersion(), "3.0");
        upgrade.terminate();
    }
}

// Follows the crashed mark through four runs. Launch sets it, and an orderly end clears it if a
// book was loaded; a run that finds it set at launch takes the previous one for crashed.
TEST_F(ShellTest, CrashedMarkAcrossRuns) {
    SampleBundle bundle;
    auto& state = FolivoAppState::sharedState();
    {
        SimulatedRun first;
        EXPECT_FALSE(first.delegate->previousRunCrashed());
        EXPECT_TRUE(state.crashed());
        // A second defaults object reads the file afresh, so the mark is seen as stored on disk
        // and not as held in memory. It is the last of the eight slots.
        core::UserDefaults reread(core::Paths::preferencesFile());
        auto slots = reread.arrayForKey("applicationState");
        ASSERT_TRUE(slots && slots->size() == 8);
        EXPECT_EQ((*slots)[7], core::Value(1)) << "the mark is on disk at once";
        first.settle();
        // Reading when the run ends.
        first.delegate->presentBook(FVLibrary::sharedLibrary()->booksWithValue(FolivoAppDelegate::WelcomeBookUUID,
                                                                              FVLibrary::PropertyUUID, 0)[0],
                                    false);
        EXPECT_TRUE(state.reading());
        first.terminate();
        EXPECT_FALSE(state.crashed());
    }
    {
        // The block destroys the run without terminate(), so the mark set at launch stays behind
        // for the next run to find.
        SimulatedRun crashes;  // ends without terminating: a crash
        crashes.settle();
    }
    {
        SimulatedRun afterCrash;
        EXPECT_TRUE(afterCrash.delegate->previousRunCrashed());
        afterCrash.settle();
        // Nothing is restored even though a book was being read earlier, so a book that brought
        // the program down is not opened again by itself.
        EXPECT_FALSE(afterCrash.delegate->bookController()->book()) << "no restore after a crash";
        afterCrash.terminate();
        EXPECT_TRUE(state.crashed()) << "crashed before and no book loaded since: still marked";
    }
    {
        SimulatedRun background;
        // Going to the background clears the mark although no book has been shown in this run, so
        // being ended there does not look like a crash. Coming back sets it again.
        background.delegate->applicationDidEnterBackground(background.app);
        EXPECT_FALSE(state.crashed());
        background.delegate->applicationWillEnterForeground(background.app);
        EXPECT_TRUE(state.crashed());
        background.settle();
        // An empty book is enough to count as loaded, which is what lets terminate() clear the
        // mark this time.
        background.delegate->presentBook(std::make_shared<FVBook>(), false);
        background.terminate();
        EXPECT_FALSE(state.crashed()) << "a book was loaded in this run";
    }
}

// Separates two things a start may bring back: the book is loaded in both cases, but the reader is
// presented only if it was open when the state was last stored.
TEST_F(ShellTest, TheLastBookComesBackLoadedOrShown) {
    SampleBundle bundle;
    for (bool reading : {false, true}) {
        SCOPED_TRACE(reading ? "the reader was open" : "the reader was closed");
        Row fresh(*this);
        // Set before the run is built, because the start-up reads it to decide whether to present
        // the reader.
        FolivoAppState::sharedState().setReading(reading);
        SimulatedRun run;
        run.settle();
        // With no book read yet, the welcome book stands in.
        ASSERT_TRUE(run.delegate->bookController()->book());
        EXPECT_EQ(run.delegate->bookController()->book()->UUID(), FolivoAppDelegate::WelcomeBookUUID);
        EXPECT_EQ(run.delegate->tabController()->modalViewController() != nullptr, reading);
        run.terminate();
    }
    // Turned off, nothing is restored.
    Row fresh(*this);
    FolivoDefaults::sharedDefaults().setRestoreBook(false);
    SimulatedRun run;
    run.settle();
    EXPECT_FALSE(run.delegate->bookController()->book());
    run.terminate();
}

// Follows the badge on the Get Books tab as downloads come and go, then the special handling of
// the Now Reading tab.
TEST_F(ShellTest, DownloadBadgeAndTheNowReadingTab) {
    SimulatedRun run;
    run.settle();
    auto tabs = run.delegate->tabController();
    auto& manager = FVCatalogEntryDownloadManager::sharedManager();
    // Starts from another tab, so that the later check can show that queuing a download switches
    // to Get Books.
    tabs->setSelectedIndex(FolivoAppDelegate::LibraryTab);
    manager.downloadEntryWithURL(net::URL::withString("http://127.0.0.1:9/a.epub"));
    manager.downloadEntryWithURL(net::URL::withString("http://127.0.0.1:9/b.epub"));
    auto getBooks = tabs->viewControllers()[FolivoAppDelegate::GetBooksTab];
    EXPECT_EQ(getBooks->tabBarItem().badgeValue(), "2");
    EXPECT_EQ(tabs->selectedIndex(), FolivoAppDelegate::GetBooksTab);
    for (const auto& e : manager.incompleteEntries()) manager.setStatusForTesting(e, FVCatalogEntryDownloadManager::StatusImported);
    // With no downloads left the badge is taken away altogether; it does not show "0".
    EXPECT_EQ(getBooks->tabBarItem().badgeValue(), std::nullopt);

    // "Now Reading" is never selected: it opens the reader instead.
    auto nowReading = tabs->viewControllers()[FolivoAppDelegate::NowReadingTab];
    EXPECT_FALSE(run.delegate->tabBarControllerShouldSelectViewController(*tabs, *nowReading));
    EXPECT_TRUE(tabs->modalViewController());
    EXPECT_TRUE(FolivoAppState::sharedState().reading());
    run.delegate->bookController()->dismissAction();
    // The reader may take a moment to go, so its disappearance is awaited before the state is
    // checked.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !tabs->modalViewController(); }, 10));
    EXPECT_FALSE(FolivoAppState::sharedState().reading());
    // Index 3 is the Info tab, which may be selected in the ordinary way, unlike Now Reading.
    EXPECT_TRUE(run.delegate->tabBarControllerShouldSelectViewController(*tabs, *tabs->viewControllers()[3]));
    run.terminate();
}

// Makes the library step fail and checks that the delegate's callbacks cope without a library,
// both before the step and after its failure.
TEST_F(ShellTest, AFailedLibraryStepLeavesAWorkingShell) {
    // A file where the system folder belongs: the database cannot be opened.
    core::Paths::removeAll(FVStringAdditions::stringWithFolivoSystemPath());
    // A plain file at the folder's path keeps the folder from being created, and with it the
    // database inside.
    testsupport::writeFile(FVStringAdditions::stringWithFolivoSystemPath(), "not a folder");
    SimulatedRun run;
    // Everything before the library exists is safe.
    run.delegate->applicationDidBecomeActive(run.app);
    run.delegate->applicationWillResignActive(run.app);
    run.delegate->presentBook(std::make_shared<FVBook>(), false);
    run.settle();
    // The start-up tip still comes at the 0.1 s step, above the error.
    EXPECT_EQ(visibleAlertTitles(), (std::vector<std::string>{"Fatal Error!", "Tip: Getting Started"}));
    EXPECT_EQ(FVLibrary::sharedLibrary(), nullptr);
    EXPECT_EQ(run.delegate->tabController()->viewControllers()[0]->tabBarItem().title(), "Library");
    // The same callbacks once more, now after the failed step, when the shared library is still
    // null and will not come later in this run.
    run.delegate->applicationDidBecomeActive(run.app);
    run.delegate->applicationDidEnterBackground(run.app);
    run.delegate->applicationWillEnterForeground(run.app);
    EXPECT_FALSE(run.delegate->tabBarControllerShouldSelectViewController(
        *run.delegate->tabController(), *run.delegate->tabController()->viewControllers()[2]));
    run.terminate();
    // Visible alerts are shared by the process, so those still showing are closed here and do not
    // turn up in another test's list.
    for (const auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(ShellTest, ScaledCoversKeepSmallImagesAsTheyCame) {
    auto png = [](int w, int h) { return gfx::Image::blank(w, h).pngData(); };
    std::optional<core::Data> cover, thumb;
    // The cover is halved from 1440 by 900 to 720 by 450. No thumbnail image is given, so the
    // thumbnail is made from that cover, at a width of 125.
    FolivoAppDelegate::getScaledImageData(cover, core::Data(png(1440, 900)), thumb, std::nullopt);
    ASSERT_TRUE(cover && thumb);
    auto c = gfx::Image::fromData(*cover);
    auto t = gfx::Image::fromData(*thumb);
    EXPECT_EQ(c.width(), 720);
    EXPECT_EQ(c.height(), 450);
    EXPECT_EQ(t.width(), 125) << "the thumbnail comes from the scaled cover";
    core::Data small = png(100, 50);
    // Now the cover is missing, and the thumbnail's image serves for both. At 100 by 50 it needs
    // no scaling, so the results equal the input byte for byte.
    FolivoAppDelegate::getScaledImageData(cover, std::nullopt, thumb, small);
    EXPECT_EQ(cover, small) << "an unchanged image keeps its own bytes";
    EXPECT_EQ(thumb, small);
    // Three bytes that are no image. Both results still hold the small picture from the call
    // above, so finding them empty shows that a failure clears them.
    FolivoAppDelegate::getScaledImageData(cover, core::Data{1, 2, 3}, thumb, std::nullopt);
    EXPECT_FALSE(cover);
    EXPECT_FALSE(thumb);
}

TEST_F(ShellTest, WindowPictureShowsTheTabBar) {
    SimulatedRun run;
    run.settle();
    EXPECT_TRUE(core::runMainLoopUntil([&] { return !run.delegate->splashView(); }, 10));
    // The start-up tip dims the window; the picture is of the window itself, drawn again
    // without it.
    dismissAlerts();
    // The picture is taken after drawing has settled, so a half-finished fade does not end up in
    // it.
    ASSERT_TRUE(testsupport::waitUntilSettled(*run.delegate->window()));
    // Kept in the build tree for a person to look at.
    std::string path = std::string(FOLIVO_BINARY_DIR) + "/artifacts/shell-window.png";
    core::Paths::createDirectories(core::Paths::deletingLastComponent(path));
    ASSERT_TRUE(run.delegate->window()->snapshotPNG(path));
    auto picture = gfx::Image::fromFile(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture.width(), 768);
    EXPECT_EQ(picture.height(), 1024);
    const std::size_t tabs = run.delegate->tabController()->viewControllers().size();
    // The helper describes what it finds wrong, and an empty string means that it found nothing.
    EXPECT_EQ(testsupport::tabBarProblems(picture, tabs, 0), "") << "the Library tab is selected at start";

    // The check itself sees a wrong selection and a window without a bar.
    EXPECT_NE(testsupport::tabBarProblems(picture, tabs, 1), "");
    // Paints the same picture with a white strip of the tab bar's height over its bottom edge. The
    // rest stays identical, so the missing bar is what the helper must report.
    gfx::Image noBar = gfx::Image::blank(picture.width(), picture.height());
    cairo_t* cr = cairo_create(noBar.surface());
    cairo_set_source_surface(cr, picture.surface(), 0, 0);
    cairo_paint(cr);
    cairo_rectangle(cr, 0, picture.height() - ui::TabBar::kHeight, picture.width(), ui::TabBar::kHeight);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(noBar.surface());
    EXPECT_NE(testsupport::tabBarProblems(noBar, tabs, 0).find("no tab bar"), std::string::npos);
    run.terminate();
}

}  // namespace
