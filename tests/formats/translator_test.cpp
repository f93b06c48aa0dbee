/*
 * Tests how a path is matched to a translator, how a translation runs, reports and is cancelled,
 * and how extensions, MIME types and book links are classified. The fakes choose by extension
 * alone, so the order of formats can be tested with paths that do not exist. A fake's atomic flags
 * connect the test with the worker thread: waitForCancel is set before the start, and started is
 * awaited before the cancel. Completions arrive through the main loop, so a test has to run that
 * loop to see one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FVBookContent.h"
#include "FVBookTranslator.h"
#include "FVBookTranslatorRegistry.h"
#include "Settling.h"
#include "TestSupport.h"
#include "ZipTestWriter.h"
#include "epub/FVEPUBTranslator.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"

namespace {

// A stand-in for the formats not built yet: it takes files with its extension.
class FakeTranslator : public FVBookTranslator {
public:
    explicit FakeTranslator(std::string format) : format(std::move(format)) {}
    // Also selects the outcome: "broken" makes the translation throw, and another name becomes the
    // path of the content, as in /books/epub.
    std::string format;
    std::atomic<bool> started{false};
    std::atomic<bool> waitForCancel{false};
    std::atomic<bool> ranOnMainThread{false};

protected:
    std::shared_ptr<FVBookContent> translateInternal(std::optional<core::Error>& error) override {
        // Set before anything can wait or throw, so a test that sees it knows the worker is in
        // this method.
        started = true;
        ranOnMainThread = core::isMainThread();
        if (waitForCancel) {
            while (!translateCanceled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            error = core::Error{"Test", 1, "stopped"};
            return nullptr;
        }
        if (format == "broken") throw core::Exception("FVBookContentException", "cannot read this");
        return std::make_shared<FVBookContent>("/books/" + format, "");
    }
};

// The hooks capture format and type by value because the registry calls them after this function
// has returned. Without a type the second hook stays empty, so such an entry has no say in a
// converted book's type.
FVBookTranslatorRegistry::Entry fake(const std::string& format, const std::string& type = {}) {
    FVBookTranslatorRegistry::Entry entry;
    entry.make = [format](const FVBookTranslatorRegistry::Request& r) -> std::shared_ptr<FVBookTranslator> {
        // A null translator means "not mine" and lets the registry ask the next format.
        if (!core::hasSuffix(r.path, "." + format)) return nullptr;
        return std::make_shared<FakeTranslator>(format);
    };
    if (!type.empty())
        entry.contentTypeOfFile = [format, type](const std::string& path, const std::optional<core::Data>& data)
            -> std::optional<std::string> {
            if (data || !core::hasSuffix(path, "." + format)) return std::nullopt;
            return type;
        };
    return entry;
}

std::string formatOf(const std::shared_ptr<FVBookTranslator>& t) {
    if (!t) return "<nil>";
    if (auto* f = dynamic_cast<FakeTranslator*>(t.get())) return f->format;
    // "?" would reveal a translator of an unexpected class.
    return dynamic_cast<FVEPUBTranslator*>(t.get()) ? "epub" : "?";
}

}  // namespace

TEST(Translator, RegistryTriesTheFormatsInOrder) {
    using Format = FVBookTranslatorRegistry::Format;
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("book.epub"), ziptest::epub("content.opf", {}));
    // The content is that of an EPUB, so both the cbz fake and the EPUB entry could take this
    // file. Only the order of formats decides.
    testsupport::writeFile(dir.file("comic.cbz"), ziptest::epub("content.opf", {}));  // a ZIP too
    testsupport::writeFile(dir.file("notes.txt"), "plain text");

    FVBookTranslatorRegistry registry;
    registry.registerFormat(Format::PDF, fake("pdf"));
    registry.registerFormat(Format::EReader, fake("pdb", "eReader"));
    registry.registerFormat(Format::DjVu, fake("djvu"));
    registry.registerFormat(Format::CBR, fake("cbz", "CBZ"));
    // Unlike the fakes, this entry needs the file itself: missing.epub finds no translator in
    // spite of its extension, while x.pdb, equally absent, gets one.
    registry.registerFormat(Format::EPUB, {[](const FVBookTranslatorRegistry::Request& r) -> std::shared_ptr<FVBookTranslator> {
                                               return FVEPUBTranslator::translatorWithPath(r.path, r.cacheDirectory);
                                           },
                                           {}});
    struct Case {
        std::string file;
        std::string format;
    };
    const Case cases[] = {
        {dir.file("comic.cbz"), "cbz"},  // CBR comes before EPUB
        {dir.file("book.epub"), "epub"},
        {dir.file("x.pdb"), "pdb"},
        {dir.file("x.pdf"), "pdf"},
        {dir.file("notes.txt"), "<nil>"},
        {dir.file("missing.epub"), "<nil>"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatOf(registry.translatorForPath(c.file, false, {})), c.format) << c.file;

    // A converted book's EPUB translator takes its type from the eReader hook, else the comic hook.
    auto typeFor = [&](const std::string& original) {
        // The path to open is the converted EPUB; the original path travels in the options and is
        // only matched by name, so the /in/ files need not exist.
        auto t = registry.translatorForPath(dir.file("book.epub"), true,
                                            {{FVBookTranslatorOriginalPath, core::Value(original)}});
        return std::dynamic_pointer_cast<FVEPUBTranslator>(t)->originalContentType();
    };
    EXPECT_EQ(typeFor("/in/book.pdb"), "eReader");
    EXPECT_EQ(typeFor("/in/comic.cbz"), "CBZ");
    EXPECT_EQ(typeFor("/in/other.txt"), std::nullopt);

    // The program's own registry knows EPUB.
    EXPECT_EQ(formatOf(FVBookTranslator::translatorForPath(dir.file("book.epub"), false, {})), "epub");
    EXPECT_EQ(formatOf(FVBookTranslator::translatorForPath(dir.file("notes.txt"), false, {})), "<nil>");
}

TEST(Translator, TranslatesOnceInTheBackgroundAndReportsOnTheMainThread) {
    auto translator = std::make_shared<FakeTranslator>("epub");
    EXPECT_FALSE(translator->cancelTranslate());  // idle: nothing to cancel
    EXPECT_FALSE(translator->translateCanceled());
    // Plain variables are enough here, since the completion runs on the same thread that waits in
    // the main loop.
    int reports = 0;
    bool onMain = false;
    translator->translateInBackgroundWithCompletionTarget([&](FVBookTranslator& t) {
        ++reports;
        onMain = core::isMainThread();
        EXPECT_EQ(&t, translator.get());
    });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reports == 1; }, 10));
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(translator->ranOnMainThread);
    ASSERT_TRUE(translator->bookContent());
    EXPECT_EQ(translator->bookContent()->path(), "/books/epub");
    EXPECT_FALSE(translator->translating());
    // Done: it does not run again, but the caller still hears back.
    EXPECT_FALSE(translator->translate());
    translator->translateInBackgroundWithCompletionTarget([&](FVBookTranslator&) { ++reports; });
    ASSERT_TRUE(core::runMainLoopUntil([&] { return reports == 2; }, 10));

    // An exception thrown by a format must not escape translate(); its message becomes the
    // translator's error.
    auto broken = std::make_shared<FakeTranslator>("broken");
    EXPECT_FALSE(broken->translate());
    EXPECT_EQ(broken->translateError(), "cannot read this");
}

TEST(Translator, ACancelledTranslationNeverReports) {
    auto translator = std::make_shared<FakeTranslator>("slow");
    // Set before the start, or the worker could finish before the cancel arrives.
    translator->waitForCancel = true;
    bool reported = false;
    translator->translateInBackgroundWithCompletionTarget([&](FVBookTranslator&) { reported = true; });
    // The state changes as soon as the call is made, even if the worker has not begun.
    EXPECT_TRUE(translator->translating());
    // Cancelling earlier could stop the run before translateInternal is entered, and then nothing
    // would set the "stopped" error checked below.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return translator->started.load(); }, 10));
    // The state and the error are read straight after this call, without running the main loop, so
    // cancelTranslate has to wait for the worker to finish.
    EXPECT_TRUE(translator->cancelTranslate());
    EXPECT_TRUE(translator->translateCanceled());
    EXPECT_FALSE(translator->translating());
    EXPECT_EQ(translator->translateError(), "stopped");

    // The owner lets go at once; the queued report holds the translator until it is dropped.
    std::weak_ptr<FVBookTranslator> weak = translator;
    translator.reset();
    ASSERT_TRUE(core::runMainLoopUntil([&] { return weak.expired(); }, 10));
    // The check comes only once everything is idle, so that a late report would still be noticed.
    ASSERT_TRUE(testsupport::waitUntilIdle());
    EXPECT_FALSE(reported);
}

TEST(Translator, SupportLevelsAndSchemeRewrite) {
    struct Level {
        const char* path;
        int level;
    };
    // Case does not matter but the dot does: "A.EPUB" scores 100, the bare word "epub" 0.
    for (const auto& c : std::initializer_list<Level>{{"a.epub", 100}, {"A.EPUB", 100}, {"b.prc", 80}, {"c.PDB", 80},
                                                      {"d.pdf", 30}, {"e.cbr", 20}, {"f.cbz", 10}, {"g.djvu", 5},
                                                      {"h.txt", 0}, {"epub", 0}})
        EXPECT_EQ(FVBookTranslator::supportLevelForBookPath(c.path), c.level) << c.path;
    // The path field holds a MIME type in these cases.
    for (const auto& c : std::initializer_list<Level>{{"application/epub+zip", 100}, {"Application/PDB", 80},
                                                      {"application/pdf", 30}, {"image/vnd.djvu", 5},
                                                      {"text/html", 0}})
        EXPECT_EQ(FVBookTranslator::supportLevelForBookMIMEType(c.path), c.level) << c.path;

    struct Rewrite {
        const char* in;
        bool require;
        std::optional<std::string> out;
    };
    const Rewrite rewrites[] = {
        {"folivo://h/b.epub", false, "http://h/b.epub"},
        {"folivos://h/b.epub", false, "https://h/b.epub"},
        {"epubs://h/x", true, "https://h/x"},
        {"pdfs://h/x.pdf", false, "https://h/x.pdf"},
        {"prc://h/x", false, "http://h/x"},
        {"PDF://h/x", false, "PDF://h/x"},  // prefixes are case-sensitive
        {"http://store.example/book/folivo/42", false, "http://store.example/book/42.epub"},
        {"http://h/notes.txt", true, std::nullopt},
        {"http://h/Book.EPUB", true, "http://h/Book.EPUB"},
    };
    for (const auto& c : rewrites)
        EXPECT_EQ(FVBookTranslator::replaceSupportedBookProtocolsWithHTTPInURLString(c.in, c.require, "store.example"), c.out)
            << c.in;
}
