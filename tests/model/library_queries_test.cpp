// The library's records and read queries: sort orders, collections, criteria, grouping,
// counts and the value rules, over a real database file.
#include <gtest/gtest.h>

#include <thread>

#include "FVAnnotation.h"
#include "FVBookSource.h"
#include "FVBookmark.h"
#include "FVLibrary.h"
#include "db/FMDatabase.h"
#include "db/FMResultSet.h"
#include "library_test_support.h"
#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

using librarytest::DatabaseFile;
using librarytest::LogCapture;
using librarytest::rows;

namespace {

// A library over a new file, with a clock the test sets (seconds since the reference date).
class LibraryFixture : public ::testing::Test {
protected:
    // The clock reads now_ at the moment it is called, so a test that changes now_ moves the
    // library's time without making a new library.
    void SetUp() override {
        db_ = file_.open();
        library_ = std::make_unique<FVLibrary>(db_, [this] { return now_; });
    }

    // Tests fill this by position, so the field order matters: title, author, uuid, import time,
    // last access, expiration. Zero in the last two means not opened yet and no expiry.
    struct BookRow {
        std::string title;
        std::string author;
        std::string uuid;
        std::int64_t imported = 1000;
        std::int64_t lastAccess = 0;
        std::int64_t expiration = 0;
    };
    // Adds a book row the way an import does (its order is the count before it).
    unsigned addBook(const BookRow& b) {
        // Holds the connection across the count, the insert and the read of the new row id, so
        // that no other thread's statement can come between them and change the order number or
        // the id.
        std::lock_guard<FMDatabase> hold(*db_);
        std::int64_t ord = db_->longForQuery("select count(*) from book");
        EXPECT_TRUE(db_->executeUpdate(
            "insert into book (title, author, imported, last_access, uuidstr, ord, expiration) values (?, ?, ?, ?, ?, "
            "?, ?)",
            {b.title, b.author, b.imported, b.lastAccess, b.uuid, ord, b.expiration}));
        return static_cast<unsigned>(db_->lastInsertRowId());
    }
    // For tests that care about title and author alone: the books share import time 1000, and have
    // no uuid, no access and no expiry.
    unsigned addBook(const std::string& title, const std::string& author = "Someone") {
        return addBook(BookRow{title, author, "", 1000, 0, 0});
    }
    // Stores the text as given, without the capitalising that a subject search applies. Tests must
    // therefore pass the capitalised form, "Horror" and not "horror", for a search to find it.
    void addSubject(unsigned book, const std::string& subject) {
        EXPECT_TRUE(db_->executeUpdate("insert into book_subjects (book_oid, subject) values (?, ?)", {book, subject}));
    }

    static std::vector<std::string> titles(const FVLibrary::Books& books) {
        std::vector<std::string> out;
        for (const auto& b : books) out.push_back(b->title());
        return out;
    }
    // A missing list becomes the single entry "<nil>", so a comparison can tell it from a list
    // that is merely empty.
    static std::vector<std::string> titles(const std::optional<FVLibrary::Books>& books) {
        return books ? titles(*books) : std::vector<std::string>{"<nil>"};
    }

    // Members are destroyed in reverse order: the library goes first, then the connection it uses,
    // then the file beneath both.
    DatabaseFile file_;
    std::shared_ptr<FMDatabase> db_;
    std::unique_ptr<FVLibrary> library_;
    double now_ = 800000000.0;
};

using LibraryQueries = LibraryFixture;
using LibraryCollections = LibraryFixture;

}  // namespace

// --- records -------------------------------------------------------------------------------

TEST(LibraryRecords, EqualByIdentifierOrByIdentity) {
    // Two objects with the same nonzero identifier are equal whatever their other fields hold, and
    // differing identifiers make them unequal even with the same text.
    FVBook a(7, "A", "B", "u", "", 0, 0, 0, 0);
    FVBook b(7, "Other", "Other", "v", "", 0, 0, 0, 0);
    FVBook c(8, "A", "B", "u", "", 0, 0, 0, 0);
    FVBook none1, none2;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(none1 == none1);
    EXPECT_FALSE(none1 == none2) << "identifier 0: only the same object";
    // The hash has to agree with equality: it is the identifier where there is one, and differs
    // between two objects without one, since those are equal to themselves alone.
    EXPECT_EQ(a.hash(), 7u);
    EXPECT_NE(none1.hash(), none2.hash());

    FVAlbum album(3, "x", 1);
    FVCriteriaAlbum criteria("Jane", FVLibrary::PropertyAuthor, 2);
    FVTimedAlbum timed(3, "y", 0);
    EXPECT_TRUE(album == timed) << "a subclass with the same identifier";
    // Criteria collections have identifier 0, so a second one with the same value, property and
    // sort still counts as a different collection.
    EXPECT_FALSE(criteria == FVCriteriaAlbum("Jane", FVLibrary::PropertyAuthor, 2));
    EXPECT_EQ(criteria.name(), "Jane");
    EXPECT_EQ(criteria.objectId(), 0u);
    EXPECT_EQ(criteria.bookValue(), "Jane");

    EXPECT_TRUE(FVBookmark(4, "a", "1.0", 0.1) == FVBookmark(4, "b", "2.0", 0.2));
    EXPECT_TRUE(FVAnnotation(5, "1.0", "n", 0.1) == FVAnnotation(5, "2.0", "m", 0.2));
    FVBookSource s1(0, "S", "http://s", FVBookSource::TypeWebPage), s2(0, "S", "http://s", 1);
    EXPECT_FALSE(s1 == s2);
    EXPECT_EQ(s1.type(), 1);
}

TEST(LibraryRecords, BookDates) {
    // The last four arguments are the position in the book, the last access, the import and the
    // expiration. An expiration of 0 is turned into no date at all, not into the reference date.
    FVBook book(1, "T", "A", "u", "3.5", 0.25, 100.0, 50.0, 0.0);
    EXPECT_EQ(book.lastAccessDate().seconds, 100.0);
    EXPECT_EQ(book.importDate().seconds, 50.0);
    EXPECT_EQ(book.expirationDate(), std::nullopt) << "no expiry";
    book.setExpirationTime(900.0);
    EXPECT_EQ(book.expirationDate()->seconds, 900.0);
    EXPECT_FALSE(book.deleted());
    FVBook empty;
    EXPECT_EQ(empty.objectId(), 0u);
    EXPECT_TRUE(empty.title().empty());
}

// The key is the title in lower case without one leading "the", "a" or "an". The article must be
// followed by a space and by further text, so "Theory", "The" and "the " keep theirs. Just one
// article goes: "A An The" becomes "an the". Lowering also covers letters outside ASCII.
TEST(LibraryRecords, ComparisonTitles) {
    const std::pair<const char*, const char*> cases[] = {
        {"The Hobbit", "hobbit"},
        {"A", "a"},
        {"An Apple", "apple"},
        {"the ", "the "},
        {"The", "the"},
        {"A Tale", "tale"},
        {"A ", "a "},
        {"An", "an"},
        {"An ", "an "},
        {"Anna", "anna"},
        {"Theory", "theory"},
        {"", ""},
        {"THE END", "end"},
        {"\xc3\x89"
         "cole",
         "\xc3\xa9"
         "cole"},
        {"A An The", "an the"},
    };
    for (const auto& [title, expected] : cases) EXPECT_EQ(FVBook::comparisonTitleForTitle(title), expected) << title;
}

// The last word moves to the front, followed by a comma. A closing Roman numeral stays with the
// word before it: in "John Smith III" the surname part is "smith iii", which gives "smith iii,
// john". "Louis XIV" and "Malcolm X" would have no given name left that way and are just lowered,
// as are names with a comma, a single word or a space at the end.
TEST(LibraryRecords, ComparisonAuthors) {
    const std::pair<const char*, const char*> cases[] = {
        {"John Smith III", "smith iii, john"},
        {"Smith, John", "smith, john"},
        {"Cher", "cher"},
        {"J. R. R. Tolkien", "tolkien, j. r. r."},
        {"Mary Ann Evans", "evans, mary ann"},
        {"Louis XIV", "louis xiv"},
        {"Malcolm X", "malcolm x"},
        {"John Smith ", "john smith "},
        {"Ivi", "ivi"},
        {"", ""},
        {"Pope John Paul II", "paul ii, pope john"},
        {"\xc3\x89mile Zola", "zola, \xc3\xa9mile"},
        {"Davi Silva", "silva, davi"},
    };
    for (const auto& [author, expected] : cases)
        EXPECT_EQ(FVBook::comparisonAuthorForAuthor(author), expected) << author;
}

TEST(LibraryRecords, PlainComparisonIsByUtf16CodeUnits) {
    // The result is exactly -1, 0 or 1, which the tests compare directly, and not just a negative
    // or positive number.
    EXPECT_EQ(FVBook::compareStrings("a", "b"), -1);
    EXPECT_EQ(FVBook::compareStrings("b", "a"), 1);
    EXPECT_EQ(FVBook::compareStrings("a", "a"), 0);
    EXPECT_EQ(FVBook::compareStrings("a", "ab"), -1);
    EXPECT_EQ(FVBook::compareStrings("Z", "a"), -1) << "no folding of its own";
    // U+FF21 (a BMP letter above the surrogates) sorts after U+1F600 in UTF-16, before it by code point.
    EXPECT_EQ(FVBook::compareStrings("\xf0\x9f\x98\x80", "\xef\xbc\xa1"), -1);
    // U+1F600 is the pair D83D DE00 in UTF-16, and D83D is below FF21. In UTF-8 the first bytes
    // are F0 and EF, so comparing bytes would give the opposite answer.
    EXPECT_EQ(FVBook::compareStrings("x\xef\xbc\xa1", "x\xf0\x9f\x98\x80"), 1);
    EXPECT_EQ(FVBook::compareStrings("\xed\x9f\xbf", "\xf0\x9f\x98\x80"), -1) << "U+D7FF before any pair";
    // Both letters start with the byte C3 and differ in the second one, so the comparison must
    // handle a difference that is found in the middle of a character.
    EXPECT_EQ(FVBook::compareStrings("\xc3\xa9", "\xc3\xaa"), -1) << "a difference inside a sequence";
    EXPECT_EQ(FVBook::compareStrings("\xc3\xa9", "z"), 1);
    // The same answers as comparing the UTF-16 texts themselves.
    const char* texts[] = {
        "", "a", "ab", "\xc3\xa9", "\xe4\xb8\xad", "\xef\xbc\xa1", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x81x"};
    // Compares each of the 8 texts with each, itself included, in both directions. The last two
    // begin with U+1F600 and U+1F601, which share their first UTF-16 unit and differ in the
    // second.
    for (const char* x : texts)
        for (const char* y : texts) {
            int want = core::toUtf16(x).compare(core::toUtf16(y));
            // compare() promises a sign and no particular size, so it is reduced to -1, 0 or 1
            // first.
            want = want < 0 ? -1 : want > 0 ? 1 : 0;
            EXPECT_EQ(FVBook::compareStrings(x, y), want) << x << " / " << y;
        }
    FVBook hobbit(1, "The Hobbit", "", "", "", 0, 0, 0, 0), house(2, "house", "", "", "", 0, 0, 0, 0);
    // compareTitle works on the comparison titles: "hobbit" comes before "house" at the second
    // differing place, b against u, whereas "the hobbit" would come after it.
    EXPECT_EQ(hobbit.compareTitle(house), -1) << "hobbit before house";
}

// The first letter of a word is raised and the rest is left alone, so "SCI-FI" and "McCarthy" keep
// their capitals. Words begin after spaces, not after an apostrophe: "o'neil" becomes "O'neil".
// Runs of spaces are kept as they are, and letters outside ASCII are raised too.
TEST(LibraryValues, SubjectsAreCapitalisedWordByWordKeepingTheirOtherCapitals) {
    const std::pair<const char*, const char*> cases[] = {
        {"iPhone", "IPhone"},
        {"science fiction", "Science Fiction"},
        {"SCI-FI", "SCI-FI"},
        {"  two  words ", "  Two  Words "},
        {"\xc3\xa9lan vital", "\xc3\x89lan Vital"},
        {"", ""},
        {"o'neil", "O'neil"},
        {"Charles II", "Charles II"},
        {"E. T. A. Hoffmann", "E. T. A. Hoffmann"},
        {"McCarthy", "McCarthy"},
        {"the reign of charles II", "The Reign Of Charles II"},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(FVLibrary::capitalizedString(in), expected) << in;
}

// Takes white space off both ends, including line ends and the Unicode spaces in the table, and
// leaves it alone inside the value. A missing value turns into an empty one, so callers need not
// tell the two apart.
TEST(LibraryValues, ValuesAreTrimmed) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"  a b  ", "a b"},
        {"\t\nline\r\n", "line"},
        {"\xc2\xa0nbsp\xe2\x80\x83", "nbsp"},  // no-break space, em space
        {"\xe3\x80\x80ideographic\xe3\x80\x80", "ideographic"},
        {" \xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"},
        {"   ", ""},
    };
    for (const auto& [in, expected] : cases) EXPECT_EQ(FVLibrary::trimmedValue(in), expected) << in.value_or("<nil>");
}

// Splits a condition into an operator and a whole number, or refuses the text. The entire text
// must fit, so "> 0 --" fails although it starts well. A sign has to touch its digits, "<= +4" but
// not "> - 1", and a number too large for 64 bits is refused, not cut down.
TEST(LibraryValues, ExpirationConditions) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::int64_t>> expected;
    };
    using P = std::pair<std::string, std::int64_t>;
    const Case cases[] = {
        {"> 0", P{">", 0}},
        {">0", P{">", 0}},
        {">=  5", P{">=", 5}},
        {"<> 3", P{"<>", 3}},
        {"!= -2", P{"!=", -2}},
        {"= 7", P{"=", 7}},
        {"<10", P{"<", 10}},
        {"<= +4", P{"<=", 4}},
        {" > 1 ", P{">", 1}},
        {"", std::nullopt},
        {"0", std::nullopt},
        {">", std::nullopt},
        {"> 0; drop table book", std::nullopt},
        {"> 0 or 1=1", std::nullopt},
        {"> 0 --", std::nullopt},
        {"==1", std::nullopt},
        {"> x", std::nullopt},
        {"> 1.5", std::nullopt},
        {"like 1", std::nullopt},
        {"> 99999999999999999999", std::nullopt},
        {"> ++1", std::nullopt},
        {"> - 1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = FVLibrary::expirationCondition(c.text);
        // The result is copied into a pair, which the test framework can compare with the expected
        // one in a single check, refused texts included.
        std::optional<P> pair;
        if (got) pair = P{got->op, got->value};
        EXPECT_EQ(pair, c.expected) << "'" << c.text << "'";
    }
}

// The clause is appended to the finished query, with the prefix put before the column names. Code
// 1, the title order, adds nothing, because the comparison titles that drop a leading article are
// not in the database; that sorting happens after the rows are read.
TEST(LibraryValues, SortClauses) {
    const std::string q = "select x from book";
    const std::pair<int, std::string> cases[] = {
        {0, q + " order by natural asc"},
        {1, q},
        {2, q + " order by lower(book.title) asc"},
        {3, q + " order by max(book.last_access, book.imported) desc"},
        {4, q + " order by lower(book.uuidstr) asc"},
        {5, q + " order by book.imported desc"},
        {6, q + " order by book.expiration asc"},
        {7, q},
        {-1, q},
    };
    for (const auto& [sort, expected] : cases)
        EXPECT_EQ(FVLibrary::addBookSort(sort, q, "natural asc", "book."), expected) << sort;
    // With code 0 the caller supplies the order itself. An empty one must not leave a bare "order
    // by" behind.
    EXPECT_EQ(FVLibrary::addBookSort(0, q, "", ""), q) << "no natural order";
}

// --- queries ------------------------------------------------------------------------------------

TEST_F(LibraryQueries, AllBooksInEverySortOrder) {
    addBook({"The Hobbit", "J. R. R. Tolkien", "u-c", 500, 900, 30});
    addBook({"apple pie", "Cher", "U-B", 100, 0, 10});
    addBook({"An Apple", "John Smith III", "u-a", 300, 200, 0});
    addBook({"A", "Anne Adams", "u-d", 400, 0, 20});
    addBook({"Zebra", "John Smith III", "u-e", 200, 100, 0});
    addBook({"banana", "john smith iii", "u-f", 600, 0, 0});
    auto all = library_->allAlbum();
    EXPECT_EQ(all->name(), "Titles");
    EXPECT_EQ(all->sort(), FVLibrary::SortTitle) << "the default sort of all books";
    const std::pair<int, std::vector<std::string>> cases[] = {
        {0, {"The Hobbit", "apple pie", "An Apple", "A", "Zebra", "banana"}},  // stored order
        {1, {"A", "An Apple", "apple pie", "banana", "The Hobbit", "Zebra"}},
        // Author first (surname), SQL title order inside one author; "john smith iii" and
        // "John Smith III" compare equal, so their books keep that title order.
        {2, {"A", "apple pie", "An Apple", "banana", "Zebra", "The Hobbit"}},
        {3, {"The Hobbit", "banana", "A", "An Apple", "Zebra", "apple pie"}},
        {4, {"An Apple", "apple pie", "The Hobbit", "A", "Zebra", "banana"}},
        {5, {"banana", "The Hobbit", "A", "An Apple", "Zebra", "apple pie"}},
        {6, {"An Apple", "Zebra", "banana", "apple pie", "A", "The Hobbit"}},
    };
    for (const auto& [sort, expected] : cases) EXPECT_EQ(titles(library_->booksInAlbum(*all, sort)), expected) << sort;
    // Without a sort argument the collection's own sort applies, which is 1 here.
    EXPECT_EQ(titles(library_->booksInAlbum(*all)), cases[1].second) << "its own sort";
    EXPECT_EQ(library_->countForAlbum(*all), 6);
    EXPECT_EQ(library_->allAlbumCount(), 6);
    EXPECT_EQ(library_->booksInAlbum(*all, 9)->size(), 6u) << "an unknown sort code adds no order";
}

TEST_F(LibraryQueries, BooksReadBackWhole) {
    unsigned id = addBook({"Title", "Author", "uuid-1", 12345, 678, 999});
    // addBook does not write these two columns, so they are set afterwards to check that they are
    // read into the right fields.
    ASSERT_TRUE(db_->executeUpdate("update book set location = '3.500000', book_position = 0.25 where oid = ?", {id}));
    auto book = library_->bookWithObjectId(id);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->objectId(), id);
    EXPECT_EQ(book->title(), "Title");
    EXPECT_EQ(book->author(), "Author");
    EXPECT_EQ(book->UUID(), "uuid-1");
    EXPECT_EQ(book->location(), "3.500000");
    EXPECT_EQ(book->bookPosition(), 0.25);
    EXPECT_EQ(book->lastAccessTime(), 678.0);
    EXPECT_EQ(book->importTime(), 12345.0);
    EXPECT_EQ(book->expirationTime(), 999.0);
    // Identifier 0 belongs to no stored book, and an identifier past the last row has none either;
    // both give a null pointer.
    EXPECT_EQ(library_->bookWithObjectId(0), nullptr);
    EXPECT_EQ(library_->bookWithObjectId(id + 1), nullptr);
    // Title and author are trimmed before the search. A missing author is not a wildcard: it is
    // looked up as an empty author, which this book does not have.
    EXPECT_TRUE(library_->hasBookWithTitle("  Title\n", " Author "));
    EXPECT_FALSE(library_->hasBookWithTitle("Title", std::nullopt));
    EXPECT_FALSE(db_->inUse());
}

// Asks for the same books in three ways, as a list, as a count and through a criteria collection,
// which must agree for each property.
TEST_F(LibraryQueries, CriteriaByEveryProperty) {
    unsigned a = addBook({"Emma", "Jane Austen", "u-1", 100, 0, 0});
    unsigned b = addBook({"The Watsons", "Jane Austen", "u-2", 200, 0, 500});
    unsigned c = addBook({"Dracula", "Bram Stoker", "u-3", 300, 0, 100});
    addBook({"Emma", "Someone Else", "u-4", 400, 0, 0});
    // Subjects are stored capitalised. The search capitalises its value too, so "horror" finds
    // "Horror", while "HORROR" keeps its capitals and finds nothing.
    addSubject(a, "Science Fiction");
    addSubject(b, "Science Fiction");
    addSubject(c, "Horror");
    struct Case {
        std::string value;
        int property;
        std::vector<std::string> expected;
    };
    // A condition is applied to the stored number as it is, so "< 200" also finds the two books
    // without expiry, whose value is 0. "> 0" is the condition that leaves those out.
    const std::vector<Case> cases = {
        {"  Emma ", FVLibrary::PropertyTitle, {"Emma", "Emma"}},
        {"Jane Austen\n", FVLibrary::PropertyAuthor, {"Emma", "The Watsons"}},
        {"science fiction", FVLibrary::PropertySubject, {"Emma", "The Watsons"}},
        {"horror", FVLibrary::PropertySubject, {"Dracula"}},
        {"HORROR", FVLibrary::PropertySubject, {}},  // capitals past the first letter are the subject's own
        {"u-3", FVLibrary::PropertyUUID, {"Dracula"}},
        {"> 0", FVLibrary::PropertyExpiration, {"Dracula", "The Watsons"}},
        {"< 200", FVLibrary::PropertyExpiration, {"Emma", "Emma", "Dracula"}},
        {"= 500", FVLibrary::PropertyExpiration, {"The Watsons"}},
        {"Nobody", FVLibrary::PropertyAuthor, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Loans are listed by expiration, everything else by title.
        int sort = c.property == FVLibrary::PropertyExpiration ? FVLibrary::SortExpiration : FVLibrary::SortTitle;
        const std::vector<std::string>& want = c.expected;
        EXPECT_EQ(titles(library_->booksWithValue(c.value, c.property, sort)), want);
        EXPECT_EQ(library_->countBooksWithValue(c.value, c.property), static_cast<std::int64_t>(want.size()));
        auto album = library_->createTransientAlbumWithBookValue(c.value, c.property, FVLibrary::SortTitle);
        EXPECT_EQ(library_->countForAlbum(*album), static_cast<std::int64_t>(want.size()));
        // The name keeps the value as it was given, spaces included; the trimming belongs to the
        // search.
        EXPECT_EQ(album->name(), c.value);
    }
    EXPECT_TRUE(library_->booksWithValue(std::nullopt, FVLibrary::PropertyTitle, 1).empty()) << "nil as empty";
    EXPECT_EQ(library_->createTransientAlbumWithBookValue(std::nullopt, FVLibrary::PropertyTitle, 1)->bookValue(), "");
}

// Criteria results have no stored order of their own, so code 0 falls back to the title order, in
// which "The Middle" sorts as "middle". The collection still reports 0 as its sort.
TEST_F(LibraryQueries, SortZeroInACriteriaAlbumActsAsTitleSort) {
    addBook("Zed", "Jane");
    addBook("Apple", "Jane");
    addBook("The Middle", "Jane");
    auto album = library_->createTransientAlbumWithBookValue("Jane", FVLibrary::PropertyAuthor, FVLibrary::SortNatural);
    EXPECT_EQ(album->sort(), 0);
    EXPECT_EQ(titles(library_->booksInAlbum(*album)), (std::vector<std::string>{"Apple", "The Middle", "Zed"}));
    EXPECT_EQ(titles(library_->booksWithValue("Jane", FVLibrary::PropertyAuthor, 0)),
              (std::vector<std::string>{"Apple", "The Middle", "Zed"}));
}

TEST_F(LibraryQueries, AHostileExpirationValueNeverReachesSQL) {
    addBook({"Loaned", "A", "u", 1, 0, 50});
    // With tracing on, executed statements appear in the log, which lets the test search the SQL
    // itself for pieces of the value.
    db_->setTraceExecution(true);
    LogCapture log;
    for (const char* hostile : {"> 0; drop table book", "> 0 or 1=1", "0) or (1=1", "> 0 --", "is not null"}) {
        SCOPED_TRACE(hostile);
        EXPECT_TRUE(library_->booksWithValue(hostile, FVLibrary::PropertyExpiration, 6).empty());
        EXPECT_EQ(library_->countBooksWithValue(hostile, FVLibrary::PropertyExpiration), 0);
        // Making the collection accepts the text without an error; the refusal shows as a count of
        // 0 and an empty list, not a missing one.
        auto album = library_->createTransientAlbumWithBookValue(hostile, FVLibrary::PropertyExpiration, 6);
        EXPECT_EQ(library_->countForAlbum(*album), 0);
        EXPECT_TRUE(library_->booksInAlbum(*album)->empty());
    }
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("drop"), std::string::npos) << line;
        EXPECT_EQ(line.find("1=1"), std::string::npos) << line;
    }
    db_->setTraceExecution(false);
    EXPECT_TRUE(db_->tableExists("book"));
    // A valid condition still finds the loaned book, so the empty results above come from the
    // refused texts and not from a missing row.
    EXPECT_EQ(library_->countBooksWithValue("> 0", FVLibrary::PropertyExpiration), 1);
}

// Property 7 does not exist. The list, the count and the grouping each have to throw, with the
// number as the reason, and must not leave a result set open on the connection.
TEST_F(LibraryQueries, AnUnknownPropertyIsAnInvalidArgument) {
    std::vector<core::Value> values;
    std::vector<FVLibrary::Books> books;
    const std::function<void()> calls[] = {
        [&] { library_->booksWithValue("x", 7, 1); },
        [&] { library_->countBooksWithValue("x", 7); },
        [&] { library_->getBookValues(values, books, 7); },
    };
    for (const auto& call : calls) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const core::Exception& e) {
            EXPECT_EQ(e.name(), "NSInvalidArgumentException");
            EXPECT_EQ(e.reason(), "7");
        }
    }
    EXPECT_FALSE(db_->inUse());
}

// Values and book lists are parallel: books[i] holds the books that have values[i]. A further call
// replaces what the two vectors held, so one pair can serve for several properties.
TEST_F(LibraryQueries, GroupingByAuthorTitleAndUUID) {
    addBook({"Persuasion", "Jane Austen", "u-2", 1, 0, 0});
    addBook({"Dracula", "Bram Stoker", "u-1", 2, 0, 0});
    addBook({"Emma", "Jane Austen", "u-2", 3, 0, 0});
    addBook({"Cher's Book", "Cher", "u-3", 4, 0, 0});
    addBook({"Emma", "jane austen", "u-4", 5, 0, 0});
    std::vector<core::Value> values;
    std::vector<FVLibrary::Books> books;
    library_->getBookValues(values, books, FVLibrary::PropertyAuthor);
    ASSERT_EQ(values.size(), books.size());
    std::vector<std::string> names;
    for (const auto& v : values) names.push_back(v.string());
    // Sorted by comparison author; "jane austen" is a value of its own (exact comparison).
    EXPECT_EQ(names, (std::vector<std::string>{"Jane Austen", "jane austen", "Cher", "Bram Stoker"}));
    EXPECT_EQ(titles(books[0]), (std::vector<std::string>{"Emma", "Persuasion"}));
    EXPECT_EQ(titles(books[1]), (std::vector<std::string>{"Emma"}));

    library_->getBookValues(values, books, FVLibrary::PropertyTitle);
    names.clear();
    for (const auto& v : values) names.push_back(v.string());
    EXPECT_EQ(names, (std::vector<std::string>{"Cher's Book", "Dracula", "Emma", "Persuasion"}));
    // The third title is "Emma", which two books share under different author spellings.
    EXPECT_EQ(books[2].size(), 2u);

    library_->getBookValues(values, books, FVLibrary::PropertyUUID);
    EXPECT_EQ(values.size(), 4u);
    // Groups are sorted by uuid, and inside a group the books keep their stored order: Persuasion
    // was added before Emma. The author groups above were sorted by title instead.
    EXPECT_EQ(values[1].string(), "u-2");
    EXPECT_EQ(titles(books[1]), (std::vector<std::string>{"Persuasion", "Emma"}));
}

// An expiration of 0 gives no date, and such a book joins no group, so "Never" is missing from the
// result. The dates come in ascending order, 100 before 900, and the two books due at 100 keep
// their stored order.
TEST_F(LibraryQueries, GroupingByExpirationPassesOverBooksWithoutOne) {
    addBook({"Never", "A", "", 1, 0, 0});
    addBook({"Later", "A", "", 2, 0, 900});
    addBook({"Soon", "A", "", 3, 0, 100});
    addBook({"Also soon", "A", "", 4, 0, 100});
    std::vector<core::Value> values;
    std::vector<FVLibrary::Books> books;
    library_->getBookValues(values, books, FVLibrary::PropertyExpiration);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], core::Value(core::Date{100}));
    EXPECT_EQ(values[1], core::Value(core::Date{900}));
    EXPECT_EQ(titles(books[0]), (std::vector<std::string>{"Soon", "Also soon"}));
    EXPECT_EQ(titles(books[1]), (std::vector<std::string>{"Later"}));
}

TEST_F(LibraryQueries, GroupingBySubject) {
    // The vectors start with contents so that it can be seen whether a call without results clears
    // them.
    std::vector<core::Value> values = {core::Value("kept")};
    std::vector<FVLibrary::Books> books = {{}};
    library_->getBookValues(values, books, FVLibrary::PropertySubject);
    EXPECT_EQ(values, std::vector<core::Value>{core::Value("kept")}) << "no subjects: outputs left as they were";
    unsigned a = addBook("The Zoo");
    unsigned b = addBook("Apples");
    unsigned c = addBook("Middle");
    addSubject(a, "Nature");
    addSubject(b, "Nature");
    addSubject(c, "Food");
    addSubject(b, "Food");
    // A book with two subjects is listed under both: "Apples" appears with Food and with Nature.
    // The subjects come in alphabetical order, the books under them by comparison title, which
    // puts "The Zoo" under z.
    library_->getBookValues(values, books, FVLibrary::PropertySubject);
    ASSERT_EQ(values, (std::vector<core::Value>{core::Value("Food"), core::Value("Nature")}));
    EXPECT_EQ(titles(books[0]), (std::vector<std::string>{"Apples", "Middle"}));
    EXPECT_EQ(titles(books[1]), (std::vector<std::string>{"Apples", "The Zoo"}));
}

// Tests the grouping alone, without a database. The key function may return nothing for a book;
// the last argument then decides whether that book is passed over or goes into a default group.
TEST(LibraryValues, GroupingRules) {
    auto book = [](unsigned id, std::string title) {
        return std::make_shared<FVBook>(id, std::move(title), "", "", "", 0, 0, 0, 0);
    };
    std::vector<core::Value> values = {core::Value("before")};
    std::vector<FVLibrary::Books> lists;
    auto byTitle = [](const FVBook& b) -> std::optional<core::Value> {
        if (b.title() == "nil") return std::nullopt;
        return core::Value(b.title());
    };
    FVLibrary::groupBooks({}, values, lists, byTitle, core::Value(""));
    EXPECT_EQ(values.size(), 1u) << "no books: left as they were";
    // The keys in turn are b, nothing, a, b and B. Books 1 and 4 share the first group, book 2 is
    // passed over, and "B" gets a group of its own, which makes three.
    FVLibrary::groupBooks({book(1, "b"), book(2, "nil"), book(3, "a"), book(4, "b"), book(5, "B")}, values, lists,
                          byTitle, std::nullopt);
    EXPECT_EQ(values, (std::vector<core::Value>{core::Value("b"), core::Value("a"), core::Value("B")}))
        << "first-seen order, case-sensitive, nil passed over";
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0].size(), 2u);
    // Same key function, but with a default: the book now forms the group "default", and the three
    // earlier groups are replaced, not extended.
    FVLibrary::groupBooks({book(1, "nil")}, values, lists, byTitle, core::Value("default"));
    EXPECT_EQ(values, std::vector<core::Value>{core::Value("default")}) << "nil takes the default";
}

TEST_F(LibraryQueries, RecentImportsCountFromNow) {
    // Import times are whole seconds, so the offsets below are taken from the truncated clock
    // value.
    const auto t = static_cast<std::int64_t>(now_);
    // With the limit at 60 minutes, the cut-off is t - 3600: the book from 59 minutes ago is
    // inside, the one from 61 minutes ago is not.
    addBook({"30 minutes", "A", "", t - 30 * 60, 0, 0});
    addBook({"59 minutes", "A", "", t - 59 * 60, 0, 0});
    addBook({"61 minutes", "A", "", t - 61 * 60, 0, 0});
    addBook({"2 hours", "A", "", t - 120 * 60, 0, 0});
    addBook({"Just now", "A", "", t, 0, 0});
    auto recent = library_->recentImportsAlbum();
    EXPECT_EQ(recent->name(), "Downloads");
    EXPECT_EQ(recent->sort(), 0);
    // The collection remembers the time at which it was asked for, and its cut-off is counted from
    // there.
    EXPECT_EQ(recent->accessTime(), now_);
    EXPECT_EQ(library_->recentImportsMinutes(), 60);
    EXPECT_EQ(library_->minRecentImportTime(), t - 3600);
    EXPECT_EQ(titles(library_->booksInAlbum(*recent)),
              (std::vector<std::string>{"Just now", "30 minutes", "59 minutes"}))
        << "newest first";
    EXPECT_EQ(library_->countForAlbum(*recent), 3);
    EXPECT_EQ(titles(library_->booksInAlbum(*recent, FVLibrary::SortTitle)).size(), 3u);

    now_ += 10 * 60;  // ten minutes on: the album counts from when it is asked for again
    // Still 3, because the clock moved but this collection kept its old time. Asked for again, the
    // cut-off is t + 600 - 3600 = t - 3000, which excludes the book at t - 3540 and leaves 2.
    EXPECT_EQ(library_->countForAlbum(*recent), 3);
    recent = library_->recentImportsAlbum();
    EXPECT_EQ(library_->countForAlbum(*recent), 2);
    // A new limit applies at once, without asking for the collection again: the cut-off moves to t
    // + 600 - 10800 = t - 10200, and the oldest book, at t - 7200, is back in.
    library_->setRecentImportsMinutes(180);
    EXPECT_EQ(library_->countForAlbum(*recent), 5);
    now_ += 0.75;  // times are truncated to whole seconds
    recent = library_->recentImportsAlbum();
    EXPECT_EQ(library_->minRecentImportTime(), t + 600 - 3 * 3600);
}

TEST_F(LibraryQueries, LatestReadsHoldAtMostTheirCount) {
    // Access times run from 10 to 70, so the highest number was read last. The unread book has
    // access time 0.
    for (int i = 1; i <= 7; ++i) addBook({"Read " + std::to_string(i), "A", "", 1, i * 10, 0});
    addBook({"Unread", "A", "", 1, 0, 0});
    auto latest = library_->latestAccessAlbum();
    EXPECT_EQ(latest->name(), "Latest Reads");
    EXPECT_EQ(library_->maxLatestAccessAlbumCount(), 5);
    const std::vector<std::string> expected = {"Read 7", "Read 6", "Read 5", "Read 4", "Read 3"};
    EXPECT_EQ(titles(library_->booksInAlbum(*latest)), expected);
    // Sorting by title would put "Read 3" first, so the unchanged order shows that the collection
    // keeps newest first whatever sort is asked for.
    EXPECT_EQ(titles(library_->booksInAlbum(*latest, FVLibrary::SortTitle)), expected) << "the sort code is ignored";
    EXPECT_EQ(titles(library_->latestAccessAlbumBooks()), expected);
    EXPECT_EQ(library_->countForAlbum(*latest), 5);
    // The limit is looked up when books are read or counted, so the collection obtained earlier
    // follows the change. With a limit of 20 the seven books that were read remain.
    library_->setMaxLatestAccessAlbumCount(3);
    EXPECT_EQ(library_->booksInAlbum(*latest)->size(), 3u);
    EXPECT_EQ(library_->countForAlbum(*latest), 3);
    library_->setMaxLatestAccessAlbumCount(20);
    EXPECT_EQ(library_->countForAlbum(*latest), 7) << "never the unread book";
}

TEST_F(LibraryQueries, RememberedSortsOfTheBuiltInCollections) {
    // The rows hold a collection type, a property and a sort. Types 0 and 1 store property 0; for
    // type 3 the property is part of the key, so a sort by author is remembered apart from one by
    // title.
    ASSERT_TRUE(
        db_->executeUpdate("insert into builtin_album_sorts (album_type, book_property, book_sort) values (0, 0, 2), "
                           "(1, 0, 5), (3, 1, 6)"));
    // Property 9 is in no row, yet the sort of type 0 is found, because the property is ignored
    // there.
    EXPECT_EQ(library_->sortForBuiltinAlbumWithType(FVLibrary::BuiltinAllBooks, 9, 1), 2)
        << "the property counts for type 3 only";
    EXPECT_EQ(library_->sortForBuiltinAlbumWithType(FVLibrary::BuiltinCriteria, 1, 1), 6);
    EXPECT_EQ(library_->sortForBuiltinAlbumWithType(FVLibrary::BuiltinCriteria, 0, 4), 4) << "the default";
    // The remembered sort 6 wins over the sort 1 passed in, which is merely the default for when
    // nothing is remembered.
    EXPECT_EQ(library_->createTransientAlbumWithBookValue("x", FVLibrary::PropertyAuthor, 1)->sort(), 6);
    // A second library, made after the rows were written, picks up the remembered sorts for its
    // own collections.
    FVLibrary other(db_);
    EXPECT_EQ(other.allAlbum()->sort(), 2);
    EXPECT_EQ(other.recentImportsAlbum()->sort(), 5);
    EXPECT_EQ(other.primarySource()->name(), "Mireloft Catalog");
    // Identifier 0: the primary source is supplied by the library itself and is not a row of the
    // source table.
    EXPECT_EQ(other.primarySource()->objectId(), 0u);
    EXPECT_EQ(other.primarySourceLocation(), "");
    // Setting the location through the library must also be seen on the source object it hands
    // out.
    other.setPrimarySourceLocation("http://127.0.0.1:9/opds");
    EXPECT_EQ(other.primarySource()->location(), "http://127.0.0.1:9/opds");
}

TEST_F(LibraryQueries, RowReaders) {
    // The readers differ in how they report nothing. Identifiers give no list at all for an empty
    // or missing set, books give an empty list, and the integer reader gives the fallback passed
    // to it, here 42.
    EXPECT_EQ(FVLibrary::objectIdsFromResultSet(db_->executeQuery("select oid from book")), std::nullopt);
    EXPECT_EQ(FVLibrary::objectIdsFromResultSet(nullptr), std::nullopt);
    EXPECT_TRUE(FVLibrary::booksFromResultSet(nullptr).empty());
    EXPECT_EQ(FVLibrary::intFromResultSet(db_->executeQuery("select oid from book"), 42), 42);
    unsigned a = addBook("A");
    unsigned b = addBook("B");
    EXPECT_EQ(FVLibrary::objectIdsFromResultSet(db_->executeQuery("select oid from book order by oid")),
              (std::vector<std::int64_t>{a, b}));
    EXPECT_EQ(FVLibrary::intFromResultSet(db_->executeQuery("select count(*) from book"), 42), 2);
    // The readers take sets that the test does not hold on to, so they have to close them; an open
    // one would keep the connection in use.
    EXPECT_FALSE(db_->inUse()) << "every reader closed its set";
    ASSERT_TRUE(db_->executeUpdate("insert into book_subjects (book_oid, subject) values (?, 'S')", {a}));
    // The extra first column moves the book's columns by one, which the argument 1 below makes up
    // for. The reader goes by position, so the columns must come in this order, from oid to
    // expiration.
    auto rs =
        db_->executeQuery("select 'x', " + std::string("oid, title, author, uuidstr, location, book_position, "
                                                       "last_access, imported, expiration from book where oid = ?"),
                          {a});
    // The reader takes the current row and does not advance, so next() must have succeeded before
    // it is called.
    ASSERT_TRUE(rs && rs->next());
    auto book = FVLibrary::newBookFromCurrentRowOfResultSet(*rs, 1);
    EXPECT_EQ(book->objectId(), a);
    EXPECT_EQ(book->title(), "A");
}

TEST_F(LibraryQueries, QueriesFromAnotherThreadWaitForTheConnection) {
    for (int i = 0; i < 20; ++i) addBook("Book " + std::to_string(i));
    // The transaction reserves the connection for this thread until commit. The worker's count has
    // to wait, and so cannot see the deletion before it is final.
    ASSERT_TRUE(db_->beginTransaction());
    ASSERT_TRUE(db_->executeUpdate("delete from book where title = 'Book 0'"));
    std::int64_t counted = -1;
    std::thread worker([&] { counted = library_->countForAlbum(*library_->allAlbum()); });
    // Gives the worker time to start and run into the wait; a count that did not wait would have
    // replaced the -1 by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(counted, -1);
    ASSERT_TRUE(db_->commit());
    // The join makes the worker's result available to this thread. It is 19 of the 20 books, since
    // the count ran after the deletion was committed.
    worker.join();
    EXPECT_EQ(counted, 19);
}

// --- collections --------------------------------------------------------------------------------

TEST_F(LibraryCollections, UserCollectionsKeepTheirOwnOrder) {
    unsigned a = addBook("Zebra");
    unsigned b = addBook("Apple");
    unsigned c = addBook("Mango");
    addBook("Not in it");
    ASSERT_TRUE(db_->executeUpdate("insert into album (name, ord, book_sort, icon) values ('Mine', 0, 0, '')"));
    unsigned album = static_cast<unsigned>(db_->lastInsertRowId());
    // Pairs of book and place in the collection. The places differ from the order of insertion and
    // from the title order, so the expected Mango, Zebra, Apple can come from book_ord alone.
    const std::pair<unsigned, int> members[] = {{a, 1}, {b, 2}, {c, 0}};
    for (const auto& [book, ord] : members)
        ASSERT_TRUE(db_->executeUpdate("insert into album_books (album_oid, book_oid, book_ord) values (?, ?, ?)",
                                       {album, book, ord}));
    // Made by hand, not obtained from the library: the members are found through the identifier,
    // so an object with the right one is enough.
    FVAlbum mine(album, "Mine", 0);
    EXPECT_EQ(titles(library_->booksInAlbum(mine)), (std::vector<std::string>{"Mango", "Zebra", "Apple"}));
    EXPECT_EQ(titles(library_->booksInAlbum(mine, FVLibrary::SortTitle)),
              (std::vector<std::string>{"Apple", "Mango", "Zebra"}));
    EXPECT_EQ(library_->countForAlbum(mine), 3);
    // A nonzero identifier that matches no collection gives an empty list and a count of 0, unlike
    // the unknown built-in in the next test, which gives no list.
    FVAlbum empty(album + 1, "Gone", 0);
    EXPECT_TRUE(library_->booksInAlbum(empty)->empty());
    EXPECT_EQ(library_->countForAlbum(empty), 0);
}

TEST_F(LibraryCollections, AnUnknownBuiltInIsNil) {
    addBook("A");
    // Has the name and sort of the library's own collection of all books. Built-in collections are
    // recognised by being the same object, so this one gives no list, and its count is 0 although
    // a book exists.
    FVAlbum stranger(0, "Titles", 1);
    EXPECT_EQ(library_->booksInAlbum(stranger), std::nullopt) << "identifier 0 but not one of this library's";
    EXPECT_EQ(library_->countForAlbum(stranger), 0);
}
