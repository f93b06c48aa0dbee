/*
 * Puts a real reading screen in a window for a check and takes it down again. SetUp() builds
 * library, window, reader and opener; openFile() and openTestBook() import a book and wait until
 * its page is rendered, after which go(), annotationMark() and the press helpers act on what
 * shows. Waiting means running the main loop, so the screen moves on while a helper waits.
 * writeLanternBook() stands apart: it makes a book with known search hits and a nested table of
 * contents.
 */
#include "PanelTestSupport.h"

#include <gtk/gtk.h>

#include <filesystem>

#include "BuildConfig.h"
#include "FVBookContent.h"
#include "FVEPUBBookView.h"
#include "FVLibrary.h"
#include "FVViewControllerAdditions.h"
#include "FolivoDefaults.h"
#include "ReaderOpening.h"
#include "ZipTestWriter.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Device.h"
#include "platform/ui/TableViewCell.h"

namespace readertest {

namespace fs = std::filesystem;

void PanelTest::SetUp() {
    // A failed ASSERT leaves SetUp() at once. The test body is then skipped but TearDown() still
    // runs, possibly with no reader and no opener.
    ASSERT_TRUE(testsupport::haveDisplay());
    core::UserDefaults::standard().resetForTesting();
    // The desktop's profile, whatever a test before this one chose.
    ui::Device::resetForTesting();
    library = std::make_unique<testsupport::TemporaryLibrary>();
    FolivoDefaults& defaults = FolivoDefaults::sharedDefaults();
    defaults.setEnableTips(false);
    defaults.setPageEffect(std::string("None"));
    window = std::make_shared<ui::Window>(ui::Rect{0, 0, 768, 1024});
    reader = std::make_shared<FVBookController>();
    window->setRootViewController(reader);
    window->makeKeyAndVisible();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return gtk_widget_get_mapped(window->widget()) && reader->visible(); },
                                       10.0));
    opener = std::make_unique<ReaderTestOpener>(*reader);
}

void PanelTest::TearDown() {
    for (auto& sheet : ui::ActionSheet::visibleSheets())
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    for (auto& alert : ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(0, false);
    // The opener holds a reference to the reader and closes its panel as it is destroyed, so it
    // must go while the reader still lives.
    opener.reset();
    FVViewControllerAdditions::dismissAllPopovers();
    ui::Device::setIdiomForTesting(ui::UserInterfaceIdiom::Pad);
    // Taking the book away and running the loop gives queued work time to finish before reader and
    // window are released. Book, format and library follow once nothing shows them.
    if (reader) reader->setBook(nullptr);
    core::runMainLoopFor(0.4);
    reader.reset();
    window.reset();
    core::runMainLoopFor(0.05);
    book.reset();
    format.reset();
    library.reset();
}

bool PanelTest::openFile(const std::string& path) {
    const std::string copy = dir.file(fs::path(path).filename().string());
    // A file already in dir, such as a lantern book written there, must not be copied onto itself,
    // which copy_file would refuse with an exception. Opening the same file twice replaces the
    // first copy.
    if (path != copy) fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    book = library->library().importBookWithPath(copy, true, std::nullopt, std::nullopt, "");
    return openInReader(*reader, book, {ReaderOpenOptions::Until::Rendered, 120.0}) && epubView();
}

bool PanelTest::openCorpus(const std::string& name) {
    return openFile(testsupport::corpusDir() + "/epub/" + name);
}

bool PanelTest::openTestBook(const TestBookOptions& options) {
    // Made for the first test book and kept for later ones until TearDown(), which drops it after
    // the book. Each call uses the same path, so a check has one test book file at a time.
    if (!format) format = std::make_unique<TestBookFormat>();
    book = library->library().importBookWithPath(format->writeBook(dir.file("book.testbook"), options), true,
                                                 std::nullopt, std::nullopt, "");
    return openInReader(*reader, book, {ReaderOpenOptions::Until::Rendered, 30.0}) && testView();
}

TestBookView* PanelTest::testView() const { return dynamic_cast<TestBookView*>(reader->bookView().get()); }

bool PanelTest::settled() const { return readerReady(*reader); }

bool PanelTest::settledWithin(double seconds) {
    return waitForReader(*reader, {ReaderOpenOptions::Until::Rendered, seconds});
}

bool PanelTest::go(const FVBookTargetPosition& target, int section) {
    // When the view answers false there is no wait: the result is whether the reader already
    // stands settled in that section. Otherwise both conditions must hold together within 60
    // seconds. The reader must have a book view before this is called.
    if (!reader->bookView()->loadBookTargetPosition(target)) return reader->section() == section && settled();
    return core::runMainLoopUntil([&] { return settled() && reader->section() == section; }, 60.0);
}

std::optional<ui::Point> PanelTest::annotationMark() {
    std::optional<ui::Point> centre;
    // Asked again until a mark is there: without one the script gives an empty string, which has
    // no comma. A mark with left 100, top 200, width 40 and height 20 gives "120,210". Only its
    // first rectangle counts, so for a mark that wraps, the centre lies on its first line and not
    // between two lines.
    core::runMainLoopUntil(
        [&] {
            FVEPUBBookView* view = epubView();
            if (!view) return false;
            const std::string answer = view->js(
                "(function () { var m = document.querySelector('[data-fv=\"annotation\"]');"
                " if (!m) return ''; var r = m.getClientRects()[0];"
                " return (r.left + r.width / 2) + ',' + (r.top + r.height / 2); })()");
            const std::size_t comma = answer.find(',');
            if (comma == std::string::npos) return false;
            centre = ui::Point{core::parseDouble(answer.substr(0, comma)).value_or(-1),
                               core::parseDouble(answer.substr(comma + 1)).value_or(-1)};
            return true;
        },
        10.0);
    return centre;
}

FVEPUBBookView* PanelTest::epubView() const { return dynamic_cast<FVEPUBBookView*>(reader->bookView().get()); }

std::string PanelTest::snapshot(const std::string& name) {
    const std::string folder = std::string(FOLIVO_BINARY_DIR) + "/artifacts";
    fs::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    core::runMainLoopFor(0.5);  // popovers and pushes have finished moving
    EXPECT_TRUE(window->snapshotPNG(path)) << path;
    return path;
}

bool PanelTest::press(const std::shared_ptr<ui::BarButtonItem>& item) {
    if (!item) return false;
    // An item may have no widget until the loop has run. Emitting the signal runs the handlers
    // before the call returns, and does so even for a button that is greyed out.
    if (!core::runMainLoopUntil([&] { return item->widget() != nullptr; }, 5.0)) return false;
    g_signal_emit_by_name(item->widget(), "clicked");
    return true;
}

bool PanelTest::pressSheetButton(const std::string& title) {
    auto sheets = ui::ActionSheet::visibleSheets();
    if (sheets.empty()) return false;
    // The last sheet in the list is taken, and of several buttons with the same title the first.
    auto sheet = sheets.back();
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitleAtIndex(i) == title) {
            g_signal_emit_by_name(sheet->buttonWidgetAtIndex(i), "clicked");
            return true;
        }
    return false;
}

std::vector<std::string> PanelTest::sheetButtons() {
    std::vector<std::string> out;
    auto sheets = ui::ActionSheet::visibleSheets();
    if (sheets.empty()) return out;
    for (int i = 0; i < sheets.back()->numberOfButtons(); ++i) out.push_back(sheets.back()->buttonTitleAtIndex(i));
    return out;
}

std::string PanelTest::sheetTitle() {
    auto sheets = ui::ActionSheet::visibleSheets();
    return sheets.empty() ? std::string() : sheets.back()->title();
}

std::vector<std::string> PanelTest::rowTexts(ui::TableView& table) {
    std::vector<std::string> out;
    auto* source = table.dataSource();
    if (!source) return out;
    // Asks the data source and not the widgets, so rows scrolled out of sight are included;
    // section 0 alone is read. A row without a cell or label adds an empty string, which keeps
    // index and row in step.
    const std::size_t rows = source->tableViewNumberOfRowsInSection(table, 0);
    for (std::size_t r = 0; r < rows; ++r) {
        auto cell = source->tableViewCellForRowAtIndexPath(table, {0, r});
        out.push_back(cell && cell->textLabel() ? cell->textLabel()->text() : std::string());
    }
    return out;
}

std::string writeLanternBook(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::vector<std::string>> items{{"ncx", "toc.ncx", "application/x-dtbncx+xml"}};
    std::vector<std::string> spine;
    int order = 1;
    // id and playOrder come from the same count, which order++ then moves on, so the order of the
    // calls decides the numbering.
    auto point = [&](const std::string& label, int chapter, const std::string& children) {
        const std::string id = "p" + std::to_string(order);
        std::string s = "<navPoint id=\"" + id + "\" playOrder=\"" + std::to_string(order++) + "\"><navLabel><text>" +
                        label + "</text></navLabel><content src=\"ch" + std::to_string(chapter) + ".xhtml\"/>" +
                        children + "</navPoint>";
        return s;
    };
    for (int c = 1; c <= 7; ++c) {
        std::string body = "<h1>Chapter " + std::to_string(c) + "</h1>";
        // Chapters 4 and 7 stay dark, so the chapter text holds the word 5 times 20, that is 100
        // times.
        const bool lit = c != 4 && c != 7;
        for (int p = 0; p < 20; ++p)
            body += lit ? "<p>Paragraph " + std::to_string(p) + " where a lantern burns in the night.</p>"
                        : "<p>Paragraph " + std::to_string(p) + " in the dark.</p>";
        files.push_back({"OPS/ch" + std::to_string(c) + ".xhtml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
                         "<head><title>Chapter " +
                             std::to_string(c) + "</title></head><body>" + body + "</body></html>"});
        items.push_back({"ch" + std::to_string(c), "ch" + std::to_string(c) + ".xhtml", "application/xhtml+xml"});
        spine.push_back("ch" + std::to_string(c));
    }
    // Part One (play order 1) holds chapters 1 to 3 (2 to 4), Part Two (5) chapters 4 to 7 (6 to 9).
    std::string inner1, inner2;
    const std::string one = "<navPoint id=\"part1\" playOrder=\"1\"><navLabel><text>Part One</text></navLabel>"
                            "<content src=\"ch1.xhtml\"/>";
    // Part One has its 1 written in, so its chapters count from 2. Part Two's head must be built
    // between the two loops: it takes 5 and leaves 6 for chapter 4.
    order = 2;
    for (int c = 1; c <= 3; ++c) inner1 += point("Chapter " + std::to_string(c), c, "");
    const std::string two = "<navPoint id=\"part2\" playOrder=\"" + std::to_string(order++) +
                            "\"><navLabel><text>Part Two</text></navLabel><content src=\"ch4.xhtml\"/>";
    for (int c = 4; c <= 7; ++c) inner2 += point("Chapter " + std::to_string(c), c, "");
    // Both part heads leave their navPoint open so that the chapters nest inside it; they are
    // closed here.
    const std::string nav = one + inner1 + "</navPoint>" + two + inner2 + "</navPoint>";
    files.push_back({"OPS/toc.ncx",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" "
                     "version=\"2005-1\"><head/><docTitle><text>Lantern</text></docTitle><navMap>" +
                         nav + "</navMap></ncx>"});
    // Built last because items and spine must be complete. The ncx stands in items but not in
    // spine, so it is not a page of the book.
    files.insert(files.begin(), {"OPS/content.opf", ziptest::opf("<dc:title>Lantern</dc:title><dc:creator>A. Lamp"
                                                                 "</dc:creator><dc:language>en</dc:language>",
                                                                 items, spine)});
    const std::string path = folder + "/lantern.epub";
    testsupport::writeFile(path, ziptest::epub("OPS/content.opf", files));
    return path;
}

}  // namespace readertest
