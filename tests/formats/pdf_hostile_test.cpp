// Broken and hostile PDF files open or fail cleanly: never a hang or a crash.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PdfTestWriter.h"
#include "TestSupport.h"
#include "pdf/FVPDFBookContent.h"
#include "pdf/FVPDFBookSearcher.h"
#include "pdf/FVPDFTranslator.h"
#include "platform/pdf/Document.h"
#include "platform/pdf/Page.h"

namespace {

using PdfFixtures::onePage;

// Depth 2 gives "[[(deep)]] TJ (after) Tj": one text operator whose operand is nested to the given
// depth, then a plain one after it.
std::string nested(int depth) {
    return std::string(depth, '[') + "(deep)" + std::string(depth, ']') + " TJ (after) Tj";
}

}  // namespace

TEST(PdfHostile, OpenOrFailCleanly) {
    testsupport::TempDir dir;
    const std::string book = PdfFixtures::sampleBook();
    std::string pastEnd = book;
    // The search string is 10 characters long, so the keyword stays and everything after it is
    // replaced by an offset far beyond the end of the file.
    pastEnd.replace(pastEnd.rfind("startxref\n") + 10, std::string::npos, "99999999\n%%EOF\n");
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated", book.substr(0, book.size() / 2)},
        {"xref past the end", pastEnd},
        {"kids point back up", onePage("BT /F1 12 Tf (x) Tj ET", "", "",
                                       [](PdfTestWriter& w, int pages, int page) {
                                           // The page tree's root lists the page and then itself
                                           // as its kids, so a walk without a guard would never
                                           // end.
                                           w.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R " +
                                                            std::to_string(pages) +
                                                            " 0 R] /Count 2 /MediaBox [0 0 300 400] >>");
                                       })},
        {"10000 nested arrays", onePage(nested(10000))},
        {"dests entry neither dictionary nor array",
         onePage("", "", "/Dests << /Bad 42 >> /Outlines << /First << /Title (x) /Dest /Bad >> >>")},
        {"names tree kids point back up",
         onePage("", "", "/Names << /Dests 90 0 R >> /Outlines << /First << /Title (x) /Dest (Gone) >> >>",
                 [](PdfTestWriter& w, int, int) { w.set(90, "<< /Kids [90 0 R] >>"); })},
        {"200-inch media box", onePage("0 g 0 0 14400 14400 re f", "/MediaBox [0 0 14400 14400]")},
        {"outline item loops to itself", onePage("", "", "/Outlines << /First 91 0 R >>",
                                                 [](PdfTestWriter& w, int, int page) {
                                                     // The item is both its own next sibling and its own
                                                     // first child, so following either link comes back
                                                     // to it.
                                                     w.set(91, "<< /Title (x) /Dest [" + std::to_string(page) +
                                                                   " 0 R /Fit] /Next 91 0 R /First 91 0 R >>");
                                                 })},
    };
    // A file may be refused at opening or fail in translation; both count as a pass. If it does
    // open, each reader of the document is run over it, and mostly just returning is enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("hostile.pdf");
        testsupport::writeFile(path, c.bytes);
        auto translator = FVPDFTranslator::translatorWithPath(path, "", std::nullopt);
        if (!translator) continue;
        if (!translator->translate()) {
            // A failed translation must leave an error to show to the reader.
            EXPECT_TRUE(translator->translateError());
            continue;
        }
        auto content = std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
        ASSERT_TRUE(content);
        content->navigationPoints();
        content->coverData();
        // "Bad" leads to the entry that is a number, and "Gone" is looked up in the name tree that
        // loops. The answers are ignored here, since other files in the list have neither.
        content->pageForDestinationName("Bad");
        content->pageForDestinationName("Gone");
        FVPDFBookSearcher searcher(content);
        // Pages count from 1, so the loop deliberately asks one too low and one too high: a book
        // of one page is asked for 0, 1 and 2.
        for (int n = 0; n <= content->doc()->pageCount() + 1; ++n) {
            searcher.textForPage(content->doc()->pageObject(n));
            content->doc()->page(n);
        }
    }
}

TEST(PdfHostile, DeepArraysLeaveTheRestOfThePage) {
    testsupport::TempDir dir;
    // The first text is shown and its text object closed before the deep array starts, so it does
    // not depend on how the array is read.
    testsupport::writeFile(dir.file("deep.pdf"), onePage("BT /F1 12 Tf (before) Tj ET " + nested(10000)));
    auto translator = FVPDFTranslator::translatorWithPath(dir.file("deep.pdf"), "", std::nullopt);
    ASSERT_TRUE(translator && translator->translate());
    auto content = std::dynamic_pointer_cast<FVPDFBookContent>(translator->bookContent());
    FVPDFBookSearcher searcher(content);
    auto text = searcher.textForPage(content->doc()->pageObject(1));
    // Either the parser gives up on the stream (nil) or the text before the deep array survives.
    if (text) {
        // Only the text ahead of the array is required; whether "after" is still read is left
        // open.
        EXPECT_NE(text->find("before"), std::string::npos);
    }
}

TEST(PdfHostile, NoPagesFailsWithAReason) {
    testsupport::TempDir dir;
    // Builds the smallest such document by hand: add() returns the object's number, which the
    // catalog uses to refer to the empty page tree, and root names the catalog.
    PdfTestWriter w;
    int pages = w.add("<< /Type /Pages /Kids [] /Count 0 >>");
    w.root = w.add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    testsupport::writeFile(dir.file("empty.pdf"), w.bytes());
    auto translator = FVPDFTranslator::translatorWithPath(dir.file("empty.pdf"), "", std::nullopt);
    if (!translator) return;  // poppler may refuse it outright, which is as clean
    EXPECT_FALSE(translator->translate());
    EXPECT_EQ(translator->translateError(), "This PDF has no pages.");
}
