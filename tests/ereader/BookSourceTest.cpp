/*
 * Writes small Palm databases and text files into a temporary folder, opens them through
 * CPPPMX::Create and compares what comes back with the layout they were built from. SampleBook
 * supplies a full layout, Open turns a path into an owned book or null, and Chars reads the whole
 * source text back as 8-bit bytes. Null stands for a name that is not handled or a file that is
 * absent, while a damaged database still yields an object whose GetState tells what is wrong.
 * Tests therefore check the pointer first and the state after it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "PalmWriter.h"

#include <sys/stat.h>

#include <functional>

#include "files/CFile.h"
#include "image/CPPImage.h"
#include "OutsideFolder.h"
#include "TempFolder.h"
#include "styledtext/CPPExtractor.h"
#include "styledtext/CPPPMLPMX.h"
#include "styledtext/CPPPMX.h"
#include "types/CPPStringUtils.h"

using palmtest::Bytes;

namespace {

// Strings here hold one byte per character, such as 0xE9 for é, and not UTF-8. They can be
// compared directly with the 8-bit getters, while GetCFStringRef has to be compared with UTF-8
// literals.
palmtest::Book SampleBook() {
  palmtest::Book book;
  book.title = "Caf\xE9 Stories";
  book.author = "Ana \xC5str\xF6m";
  book.publisher = "Pub";
  book.isbn = "123";
  book.pml = "\\x\\BChapter One\\B\\x\n";
  for (int i = 0; i < 300; ++i) book.pml += "Para " + std::to_string(i) + " with \\icaf\xE9\\i and a note\\Fn=\"fn1\"1\\Fn.\n";
  book.pml += "\\x Chapter Two\\x\n\\m=\"cover.png\"\nThe end.\n";
  // The second chapter's offset is searched for in the text, so this must come after the last
  // append to pml. The two leading spaces belong to the stored name; the round trip test expects
  // them to be gone from the title.
  book.chapters = {{0, "Chapter One"}, {uint32_t(book.pml.find("\\x Chapter Two")), "  Chapter Two"}};
  book.footnotes = {{"fn1", "Footnote \\Bone\\B."}};
  book.sidebars = {{"sb1", "Sidebar text."}};
  book.images = {{"cover.png", palmtest::MakePNG(3, 2, 200, 10, 10)}};
  return book;
}

std::unique_ptr<CPPPMX> Open(const std::string& path) { return std::unique_ptr<CPPPMX>(CPPPMX::Create(path.c_str())); }

// Reads the source text, tags included, not the parsed text. The result is copied into the
// returned std::string before the local CPPString that owns the characters goes away.
std::string Chars(CPPPMX* book) {
  CPPExtractor* source = book->GetExtractor();
  std::vector<PPWChar> units(source->GetCharCount());
  source->GetChars(0, uint32_t(units.size()), units.data());
  CPPString text;
  text.Copy(units.data(), uint32_t(units.size()));
  return text.GetCStringNoCopy();
}

}  // namespace

TEST(BookSource, ChoosesTheSourceByNameAndDatabaseType) {
  TempFolder folder;
  palmtest::Book book = SampleBook();
  struct Case {
    std::string name;
    bool ereader, palmdoc, text;
  } cases[] = {
      {"a.pdb", true, false, false}, {"b.PRC", true, false, false}, {"c.Pdb", false, true, false},
      {"d.TxT", false, false, true}, {"e.epub", false, false, false},
  };
  // The epub case falls into the last branch and gets a perfectly valid eReader database, so its
  // null result can only come from the file name.
  for (const Case& c : cases) {
    std::string path = folder / c.name;
    if (c.palmdoc)
      ASSERT_TRUE(palmtest::MakePalmDoc("plain text", true).WriteTo(path));
    else if (c.text)
      ASSERT_TRUE(TempFolder::Write(path, "some text"));
    else
      ASSERT_TRUE(book.Build().WriteTo(path));
    auto pmx = Open(path);
    if (!c.ereader && !c.palmdoc && !c.text) {
      EXPECT_EQ(pmx, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(pmx, nullptr) << c.name;
    EXPECT_EQ(pmx->GetState(), pmxStateOpen) << c.name;
    EXPECT_EQ(pmx->GetExtractor()->GetLanguage(), c.ereader ? kPPLanguagePML : kPPLanguageText) << c.name;
    // Only eReader books can be dumped, so the expected result is the ereader flag itself.
    EXPECT_EQ(pmx->DumpPML(folder.Path().c_str()), c.ereader) << c.name;
  }
  EXPECT_EQ(Open(folder / "absent.pdb"), nullptr);
  // Every type other than PalmDoc's, the dictionary type included, is an eReader book.
  palmtest::Database dictionary = book.Build();
  // The type is changed after Build, so the records are those of an ordinary book and the type
  // alone has to make it a reference.
  dictionary.type = "PDct";
  ASSERT_TRUE(dictionary.WriteTo(folder / "dict.pdb"));
  auto dict = Open(folder / "dict.pdb");
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(dict->IsReference());
}

TEST(BookSource, EReaderRoundTrip) {
  TempFolder folder;
  // Runs four layouts: both compressions, each with and without a size record. The expectations
  // are the same for all four, so neither choice may show in what a reader sees.
  for (auto compression : {palmtest::Compression::Zlib, palmtest::Compression::PalmDoc}) {
    for (bool sizes : {false, true}) {
      palmtest::Book layout = SampleBook();
      layout.compression = compression;
      layout.sizeRecord = sizes;
      std::string path = folder / "Book.pdb";
      ASSERT_TRUE(layout.Build().WriteTo(path));
      auto book = Open(path);
      ASSERT_NE(book, nullptr);
      ASSERT_EQ(book->GetState(), pmxStateOpen);
      EXPECT_STREQ(book->GetInfo()->GetTitle(), "Caf\xE9 Stories");
      // The author string belongs to the caller and has to be given back with PPFree.
      char* author = book->GetInfo()->GetAuthor();
      EXPECT_STREQ(author, "Ana \xC5str\xF6m");
      PPFree(author);
      EXPECT_EQ(book->GetInfo()->Title().GetCFStringRef(), "Café Stories");
      EXPECT_EQ(book->GetInfo()->Copyright().GetLength(), 0u);
      EXPECT_EQ(book->GetID(), layout.bookID);
      EXPECT_EQ(Chars(book.get()), layout.pml);

      CPPPMX::Contents* contents = book->GetContents();
      ASSERT_EQ(contents->GetCount(), 2u);
      EXPECT_STREQ(contents->GetChapter(0)->title->GetCStringNoCopy(), "Chapter One");
      EXPECT_EQ(contents->GetChapter(0)->b, -2);  // moved past the chapter tag
      // The stored name was "  Chapter Two"; the title comes back without its leading spaces.
      EXPECT_STREQ(contents->GetChapter(1)->title->GetCStringNoCopy(), "Chapter Two");
      EXPECT_EQ(contents->GetChapter(1)->a, 2);
      EXPECT_EQ(contents->GetChapter(1)->b, -int32_t(layout.chapters[1].offset + 2));
    }
  }
}

TEST(BookSource, SizeRecordsInEitherByteOrder) {
  TempFolder folder;
  for (bool bigEndian : {false, true}) {
    palmtest::Book layout;
    layout.pml = std::string(900, 'a') + std::string(700, 'b');
    layout.recordSize = 100;  // 100 read the wrong way round is 25600: more than a record holds
    layout.sizeRecord = true;
    layout.sizeRecordBigEndian = bigEndian;
    std::string path = folder / "sizes.pdb";
    ASSERT_TRUE(layout.Build().WriteTo(path));
    auto book = Open(path);
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->GetExtractor()->GetCharCount(), 1600u);
    // The first 900 characters are 'a', so with records of 100 offset 950 lies in the tenth one.
    // Sizes read wrongly would pick another record or none.
    EXPECT_EQ(book->GetExtractor()->GetChar(950), 'b');
    EXPECT_EQ(book->GetState(), pmxStateOpen);
  }
}

TEST(BookSource, DumpWritesTextNotesAndImages) {
  TempFolder folder;
  palmtest::Book layout = SampleBook();
  // Unique, so that a copy that climbed out can be looked for wherever it would land.
  const std::string escaping = testsupport::uniqueEntryName("e", ".png");
  // This name leads one level above the image folder. The dump still has to succeed as a whole,
  // with no copy found outside.
  layout.images.push_back({"../" + escaping, palmtest::MakePNG(1, 1, 0, 0, 0)});
  // Bytes that are no picture are left out of the image folder, and the dump goes on without them.
  layout.images.push_back({"bad.png", palmtest::ToBytes("not a picture")});
  std::string path = folder / "Book.pdb";
  ASSERT_TRUE(layout.Build().WriteTo(path));
  std::string out = folder / "out";
  // The target folder has to exist beforehand: DumpPML fails further down for a folder that was
  // never made.
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  auto book = Open(path);
  ASSERT_TRUE(book->DumpPML(out.c_str()));
  // The text file takes its name from the database, Book.pdb giving Book.pml. Sidebars are
  // appended before footnotes, and both are written as sidebar elements that carry their own id.
  EXPECT_EQ(TempFolder::Read(out + "/Book.pml"), layout.pml +
                                                    "\n<sidebar id=\"sb1\">\nSidebar text.</sidebar>\n"
                                                    "\n<sidebar id=\"fn1\">\nFootnote \\Bone\\B.</sidebar>\n");
  std::string png = TempFolder::Read(out + "/Book_img/cover.png");
  // The picture is written byte for byte as stored, without being encoded again.
  EXPECT_EQ(png, std::string(layout.images[0].png.begin(), layout.images[0].png.end()));
  EXPECT_EQ(testsupport::escapedCopies(out + "/Book_img", escaping), std::vector<std::string>{});
  EXPECT_FALSE(CFile((out + "/Book_img/bad.png").c_str()).Exists());

  EXPECT_FALSE(book->DumpPML((folder / "nowhere").c_str()));
  EXPECT_FALSE(book->DumpPML(nullptr));

  palmtest::Book plain;
  plain.pml = "No pictures.";
  ASSERT_TRUE(plain.Build().WriteTo(folder / "Plain.pdb"));
  ASSERT_TRUE(Open(folder / "Plain.pdb")->DumpPML(out.c_str()));
  EXPECT_EQ(TempFolder::Read(out + "/Plain.pml"), "No pictures.");
  // The image folder is made only when there are pictures to put into it.
  EXPECT_FALSE(CFile((out + "/Plain_img").c_str()).Exists());
}

TEST(BookSource, HostileBooksAreRefusedCleanly) {
  TempFolder folder;
  struct Case {
    const char* what;
    std::function<void(palmtest::Database&)> damage;
    // The expected state tells the kinds of trouble apart: damaged structure or text, a file cut
    // short, or a version this reader does not handle.
    int32_t state;
  } cases[] = {
      {"descending offsets", [](palmtest::Database& db) {
         palmtest::Bytes bytes = db.Serialize();
         db.forcedOffsets.clear();
         // A Palm database starts with a 78-byte header and 8 bytes per record entry, followed
         // here by 2 bytes of padding. Adding 10 * (size - i) makes each offset 10 lower than the
         // one before, so a record would end before it starts.
         uint32_t base = uint32_t(78 + db.records.size() * 8 + 2);
         for (size_t i = 0; i < db.records.size(); ++i) db.forcedOffsets.push_back(base + 10 * uint32_t(db.records.size() - i));
       }, pmxStateBadState},
      {"offset past the end", [](palmtest::Database& db) {
         db.Serialize();
         db.forcedOffsets.clear();
         uint32_t at = uint32_t(78 + db.records.size() * 8 + 2);
         for (auto& r : db.records) db.forcedOffsets.push_back(at), at += uint32_t(r.size());
         // Only entry 1 is moved, so record 0 seems to end far past the file and the following
         // offset drops back. That counts as damage.
         db.forcedOffsets[1] = 0x7FFFFFFF;
       }, pmxStateBadState},
      {"last record past the end", [](palmtest::Database& db) {
         uint32_t at = uint32_t(78 + db.records.size() * 8 + 2);
         for (auto& r : db.records) db.forcedOffsets.push_back(at), at += uint32_t(r.size());
         // With the other offsets in order and only the last beyond the end, the file looks like
         // one whose tail has not arrived, hence the separate state.
         db.forcedOffsets.back() = 0x7FFFFFFF;
       }, pmxStateIncompleteDownload},
      {"record 0 too short", [](palmtest::Database& db) { db.records[0].resize(40); }, pmxStateBadState},
      {"unknown version", [](palmtest::Database& db) { db.records[0][1] = 6; }, pmxStateNeedNewerReader},
      {"scrambled version 4", [](palmtest::Database& db) { db.records[0][1] = 4; db.records[0][9] = 2; }, pmxStateNeedNewerReader},
      {"bad back reference", [](palmtest::Database& db) { db.records[1] = {'a', 0x80, 0x10}; }, pmxStateBadState},
      {"distance 0", [](palmtest::Database& db) { db.records[1] = {'a', 0x80, 0x02}; }, pmxStateBadState},
      {"literal run past the end", [](palmtest::Database& db) { db.records[1] = {'a', 0x08, 'b'}; }, pmxStateBadState},
  };
  for (const Case& c : cases) {
    palmtest::Book layout;
    // PalmDoc compression is needed for the damaged text records to mean what they should. The
    // pair 0x80 0x10 asks for distance 2 when only 'a' has been written, 0x80 0x02 asks for
    // distance 0, and 0x08 announces eight literal bytes where one follows.
    layout.compression = palmtest::Compression::PalmDoc;
    layout.pml = "Hello \\Bworld\\B.\n";
    palmtest::Database db = layout.Build();
    c.damage(db);
    std::string path = folder / "hostile.pdb";
    ASSERT_TRUE(db.WriteTo(path)) << c.what;
    auto book = Open(path);
    ASSERT_NE(book, nullptr) << c.what;
    // The state is asked for before any text is read, so damage inside a compressed record has to
    // be noticed by this point.
    EXPECT_EQ(book->GetState(), c.state) << c.what;
    // Whatever is asked of it afterwards answers without harm.
    book->GetInfo();
    book->GetContents();
    Chars(book.get());
    std::string out = folder / "dump";
    // The result is ignored because the folder is already there from the second case on.
    mkdir(out.c_str(), 0755);
    EXPECT_FALSE(book->DumpPML(out.c_str())) << c.what;
    // A refused dump must not leave a text file behind, not even an empty one.
    EXPECT_FALSE(CFile((out + "/hostile.pml").c_str()).Exists()) << c.what;
  }
}

TEST(BookSource, PalmDocBooksReadButDoNotDump) {
  TempFolder folder;
  std::string text = "First line\r\nSecond \xE9 line\n";
  ASSERT_TRUE(palmtest::MakePalmDoc(text, true, "Doc Title").WriteTo(folder / "doc.pdb"));
  auto book = Open(folder / "doc.pdb");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(Chars(book.get()), text);
  EXPECT_STREQ(book->GetInfo()->GetTitle(), "Doc Title");
  EXPECT_FALSE(book->DumpPML(folder.Path().c_str()));
  CPPString paragraph;
  uint32_t start = 0;
  ASSERT_TRUE(book->GetParagraphFromOffset(13, &paragraph, &start));
  // Offsets count parsed characters, where \r\n has become one separator. "First line" takes 0 to
  // 9 and the separator 10, so the paragraph starts at 11 although its first byte in the source is
  // at 12.
  EXPECT_EQ(start, 11u);
  EXPECT_EQ(paragraph.GetCFStringRef(), "Second é line\u2028");
  EXPECT_EQ(book->GetText(0, 5)->GetCFStringRef(), "First");
}

TEST(BookSource, PlainTextFiles) {
  TempFolder folder;
  struct Case {
    // UTF-16 samples are built with an explicit length because they contain zero bytes. Two of
    // their six bytes are the byte order mark, which leaves two characters. Text recognised as
    // UTF-8, with or without a mark, is expected to open but give no characters.
    std::string bytes;
    std::string expected;  // UTF-8 of the characters
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xE9", "café"},
      {std::string("\xFE\xFF\x00h\x00\xE9", 6), "hé"},
      {std::string("\xFF\xFEh\x00\xE9\x00", 6), "hé"},
      {"\xEF\xBB\xBF" "utf8", ""},
      {"caf\xC3\xA9", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(TempFolder::Write(folder / "t.txt", c.bytes));
    auto book = Open(folder / "t.txt");
    ASSERT_NE(book, nullptr);
    CPPExtractor* source = book->GetExtractor();
    CPPString text;
    for (uint32_t i = 0; i < source->GetCharCount(); ++i) text.Append(source->GetChar(i));
    EXPECT_EQ(text.GetCFStringRef(), c.expected);
    EXPECT_STREQ(book->GetInfo()->GetTitle(), "t.txt");
  }
  std::string big(5000, 'x');
  big[4500] = 'y';
  ASSERT_TRUE(TempFolder::Write(folder / "big.txt", big));
  auto book = Open(folder / "big.txt");
  // Reads near the end first and then jumps back, so GetChar may not depend on being called in
  // rising order. An offset equal to the length answers 0.
  EXPECT_EQ(book->GetExtractor()->GetChar(4500), 'y');
  EXPECT_EQ(book->GetExtractor()->GetChar(10), 'x');
  EXPECT_EQ(book->GetExtractor()->GetChar(5000), 0);
}

TEST(BookSource, AnchorsImagesAndIndex) {
  TempFolder folder;
  palmtest::Book layout = SampleBook();
  layout.links = {{"Intro", ""}, {"Appendix", ""}};
  // Entry 0 stands outside the alphabetical order, which is why most lookups below start at 1. The
  // upper limit is one past the last entry, so 5 covers indexes 0 to 4.
  layout.index = {{0, "(Front matter)"}, {10, "apple"}, {20, "Banana"}, {30, "cherry"}, {40, "\xC6on"}};
  layout.newReference = true;
  palmtest::Database db = layout.Build();
  db.type = "PDct";
  ASSERT_TRUE(db.WriteTo(folder / "ref.pdb"));
  auto book = Open(folder / "ref.pdb");
  // The cast relies on the book being an eReader one, whose extractor reads PML.
  auto* source = static_cast<CPPPMLExtractor*>(book->GetExtractor());
  uint32_t id = 0;
  ASSERT_TRUE(source->GetAnchorID(CPPString("appendix"), &id));
  // The id is the position in the list of links, and the name is matched without regard to case.
  EXPECT_EQ(id, 1u);
  EXPECT_FALSE(source->GetAnchorID(CPPString("nothing"), &id));
  ASSERT_TRUE(source->GetImageID(CPPString("COVER.PNG"), &id));
  CPPImage* cover = book->GetCover(nullptr);
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->GetWidth(), 3u);
  EXPECT_EQ(cover->GetHeight(), 2u);
  // GetCover hands over a reference that the caller has to release.
  cover->Release();

  EXPECT_EQ(book->GetIndexCount(), 5u);
  // Starts at a value no entry can have, so the first check proves that FindIndex wrote it.
  int32_t index = -5;
  EXPECT_TRUE(book->FindIndex(CPPString("(front matter)"), &index, 0, 5));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(book->FindIndex(CPPString("banana"), &index, 1, 5));
  EXPECT_EQ(index, 2);
  // Spaces do not count in the comparison, so this finds "cherry".
  EXPECT_TRUE(book->FindIndex(CPPString("ch erry"), &index, 1, 5));
  EXPECT_EQ(index, 3);
  // Byte 0xC6 is Æ and matches the letters "ae". As "aeon" it would sort before "apple", so the
  // range is narrowed to this single entry.
  EXPECT_TRUE(book->FindIndex(CPPString("aeon"), &index, 4, 5));
  EXPECT_EQ(index, 4);
  EXPECT_FALSE(book->FindIndex(CPPString("zebra"), &index, 1, 5));
  // The name is a new string owned by the caller; an index past the last entry gives null instead.
  std::unique_ptr<CPPString> name(book->GetIndexName(2));
  EXPECT_STREQ(name->GetCStringNoCopy(), "Banana");
  EXPECT_EQ(book->GetIndexName(9), nullptr);
}
