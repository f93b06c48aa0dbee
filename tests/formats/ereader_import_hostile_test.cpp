// Broken and hostile eReader books: each is refused with a clear reason or loses only the
// damaged part, and nothing is ever written outside the conversion's folder.
#include <gtest/gtest.h>

#include <functional>

#include "FVBookContent.h"
#include "epub/FVEPUBBookContent.h"
#include "ereader/FVEReaderTranslator.h"
#include "OutsideFolder.h"
#include "ereader_import_support.h"
#include "platform/core/Errors.h"

namespace fs = std::filesystem;
using namespace ereaderimport;

namespace {

palmtest::Book plainBook() {
    palmtest::Book book;
    book.compression = palmtest::Compression::PalmDoc;
    book.pml = "Hello \\Bworld\\B.\n";
    return book;
}

// Offsets of the records as the writer lays them out.
std::vector<uint32_t> offsetsOf(const palmtest::Database& db) {
    std::vector<uint32_t> out;
    uint32_t at = uint32_t(78 + db.records.size() * 8 + 2);
    for (const auto& r : db.records) out.push_back(at), at += uint32_t(r.size());
    return out;
}

}  // namespace

TEST(EReaderImportFailures, BooksTheLibraryCannotDumpAreRefusedWithTheExtractionError) {
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        bool alsoAsPrc;  // a ".prc" is known by its bytes: only real Palm eReader databases are
    };
    auto damaged = [](std::function<void(palmtest::Database&)> damage) {
        return [damage] {
            palmtest::Database db = plainBook().Build();
            damage(db);
            return bytes(db.Serialize());
        };
    };
    auto version = [](uint16_t v) {
        return [v] {
            palmtest::Book book = plainBook();
            book.version = v;
            return bytes(book.Build().Serialize());
        };
    };
    const Case cases[] = {
        {"PalmDoc book", [] { return bytes(palmtest::MakePalmDoc("Plain text.", true).Serialize()); }, false},
        {"text file named .pdb", [] { return std::string("just some text"); }, false},
        {"header version 2", version(2), true},
        {"header version 4", version(4), true},
        {"descending record offsets", damaged([](palmtest::Database& db) {
             auto offsets = offsetsOf(db);
             db.forcedOffsets.assign(offsets.rbegin(), offsets.rend());
         }),
         true},
        {"record offset past the end", damaged([](palmtest::Database& db) {
             db.forcedOffsets = offsetsOf(db);
             db.forcedOffsets[1] = 0x7FFFFFFF;
         }),
         true},
        {"record 0 too short", damaged([](palmtest::Database& db) { db.records[0].resize(40); }), true},
        {"back reference beyond the output", damaged([](palmtest::Database& db) { db.records[1] = {'a', 0x80, 0x10}; }),
         true},
        {"back reference of distance 0", damaged([](palmtest::Database& db) { db.records[1] = {'a', 0x80, 0x02}; }), true},
        {"literal run past the record", damaged([](palmtest::Database& db) { db.records[1] = {'a', 0x08, 'b'}; }), true},
    };
    for (const auto& c : cases) {
        for (const char* name : {"hostile.pdb", "hostile.prc"}) {
            if (std::string(name).ends_with(".prc") && !c.alsoAsPrc) continue;
            const std::string what = std::string(c.what) + " as " + name;
            testsupport::TempDir dir;
            const std::string file = dir.file(name), target = dir.file("target");
            testsupport::writeFile(file, c.bytes());
            auto translator = translatorFor(file, target, dir.file("cache"));
            ASSERT_TRUE(std::dynamic_pointer_cast<FVEReaderTranslator>(translator)) << what;
            EXPECT_FALSE(translator->translate()) << what;
            const std::string read = std::string(name).ends_with(".pdb") ? file : target + "/hostile.pdb";
            EXPECT_EQ(translator->translateError(), "Could not extract PDB at '" + read + "': Failed to extract book")
                << what;
            EXPECT_EQ(translator->bookContent(), nullptr) << what;
            // No copy, PML text or images folder is left, and nothing was written anywhere else.
            EXPECT_EQ(tree(dir.path()), (std::set<std::string>{name, "target"})) << what;
            EXPECT_EQ(testsupport::readFile(file), c.bytes()) << what;
        }
    }
}

TEST(EReaderImportFailures, DamagedPicturesAndNotesAreSkippedInsideTheBooksFolder) {
    // An image name that climbs out; unique, so that a copy that escaped can be looked for.
    static const std::string escaping = testsupport::uniqueEntryName("e", ".png");
    struct Case {
        const char* what;
        std::function<palmtest::Database()> build;
        const char* kept;     // text that must be in the book
        const char* dropped;  // text that must not
    };
    const Case cases[] = {
        {"image named ../<unique>",
         [] {
             palmtest::Book book;
             book.pml = "Pictures \\m=\"good.png\" here.\n";
             book.images = {{"../" + escaping, palmtest::MakePNG(1, 1, 0, 0, 0)},
                            {"good.png", palmtest::MakePNG(2, 1, 9, 9, 9)}};
             return book.Build();
         },
         "good.png", nullptr},
        {"footnote table longer than its record",
         [] {
             palmtest::Book book;
             book.pml = "Notes\\Fn=\"a\"1\\Fn.\n";
             book.footnotes = {{"a", "Note one."}, {"b", "Note two."}};
             palmtest::Database db = book.Build();
             uint32_t first = (uint32_t(db.records[0][48]) << 8) | db.records[0][49];
             palmtest::Bytes& table = db.records[first];
             table[5 + 2] = 200;  // the second entry's name runs far past the record
             return db;
         },
         "Note one.", "Note two."},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const std::string target = dir.file("deep/target");
        writeBook(dir.file("in/Book.prc"), c.build());
        auto translator = translatorFor(dir.file("in/Book.prc"), target, dir.file("cache"));
        ASSERT_TRUE(translator) << c.what;
        ASSERT_TRUE(translator->translate()) << c.what << ": " << translator->translateError().value_or("");
        for (const auto& entry : tree(dir.path()))
            EXPECT_TRUE(entry == "in" || entry == "in/Book.prc" || entry == "deep" || entry.starts_with("deep/target") ||
                        entry.starts_with("cache"))
                << c.what << ": " << entry;
        EXPECT_FALSE(holdsWorkingFiles(target)) << c.what;
        // Neither written above the book's folder (nor anywhere up to the top) nor inside it.
        EXPECT_EQ(testsupport::escapedCopies(target, escaping), std::vector<std::string>{}) << c.what;
        for (const auto& entry : tree(dir.path())) EXPECT_FALSE(entry.ends_with(escaping)) << c.what << ": " << entry;
        std::string all;
        for (const auto& entry : tree(target + "/OPS"))
            if (entry.ends_with(".xhtml") || entry.ends_with(".opf")) all += testsupport::readFile(target + "/OPS/" + entry);
        EXPECT_NE(all.find(c.kept), std::string::npos) << c.what;
        if (c.dropped) {
            EXPECT_EQ(all.find(c.dropped), std::string::npos) << c.what;
        }
    }
}

TEST(EReaderImportFailures, TheTranslatorRefusesWhatItCannotUseWithAClearReason) {
    testsupport::TempDir dir;
    writeBook(dir.file("Book.prc"), plainBook().Build());
    std::filesystem::create_directories(dir.file("folder.pdb"));
    testsupport::writeFile(dir.file("a-file"), "mine");

    auto reasonOf = [](const std::function<void()>& make) -> std::string {
        try {
            make();
        } catch (const core::Exception& e) {
            return e.name() + ": " + e.reason();
        }
        return "no exception";
    };
    // A target in the way: the library once handed the book file itself as the target.
    EXPECT_EQ(reasonOf([&] { translatorFor(dir.file("Book.prc"), dir.file("a-file"), dir.file("cache")); }),
              "FVBookContentException: Unable to create target directory '" + dir.file("a-file") +
                  "': it exists and is not a folder");
    EXPECT_EQ(testsupport::readFile(dir.file("a-file")), "mine");
    // A target below a file cannot be made either.
    EXPECT_EQ(reasonOf([&] { translatorFor(dir.file("Book.prc"), dir.file("a-file/target"), dir.file("cache")); })
                  .rfind("FVBookContentException: Unable to create target directory '" + dir.file("a-file/target") + "': ",
                         0),
              0u);
    // A ".pdb" name the library cannot open as a file.
    EXPECT_EQ(reasonOf([&] {
                  FVEReaderTranslator::translatorWithPath(dir.file("folder.pdb"), dir.file("t"), dir.file("cache"),
                                                          std::nullopt);
              }),
              "FVBookContentException: Could not create extractor for: " + dir.file("folder.pdb"));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"Book.prc", "a-file", "folder.pdb", "t"}));
    EXPECT_TRUE(entries(dir.file("t")).empty());

    // The conversion fails when the EPUB's own folder cannot be made; the working files go all the same.
    testsupport::writeFile(dir.file("target/OPS"), "in the way");
    auto translator = translatorFor(dir.file("Book.prc"), dir.file("target"), dir.file("cache"));
    ASSERT_TRUE(translator);
    EXPECT_FALSE(translator->translate());
    EXPECT_EQ(translator->translateError().value_or("").rfind(
                  "Failed to convert PDB at '" + dir.file("target/Book.pdb") + "': ", 0),
              0u)
        << translator->translateError().value_or("");
    EXPECT_FALSE(holdsWorkingFiles(dir.file("target")));
}
