/*
 * Covers text and the files made from it: UTF-16 positions in UTF-8 strings, numbers under a
 * foreign locale, strings files, property lists, path handling and name comparison. Most tests
 * compare one call with a literal result, while those that need real files work in a TempDir of
 * their own. Input that cannot be read is expected to show in the return value, as nullopt, false
 * or an empty string.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <unistd.h>

#include "CommaLocale.h"
#include "platform/core/Locale.h"
#include "TestSupport.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Strings.h"

TEST(CoreStrings, Utf16CountingAndRanges) {
    const std::string text = "a\u00e9\u4e2d\U0001F600z";  // 1 + 1 + 1 + 2 + 1 units
    EXPECT_EQ(core::utf16Length(text), 6u);
    // The units are a at 0, é at 1, the Chinese character at 2, the emoji at 3 and 4, and z at 5,
    // so two units from 3 are the whole emoji.
    EXPECT_EQ(core::utf16Substring(text, 3, 2), "\U0001F600");
    EXPECT_EQ(core::utf16Substring(text, 1, 2), "\u00e9\u4e2d");
    // A length past the end is cut to what is left, and a start past the end gives an empty
    // string.
    EXPECT_EQ(core::utf16Substring(text, 5, 99), "z");
    EXPECT_EQ(core::utf16Substring(text, 99, 1), "");
    // The string takes 1 + 2 + 3 + 4 + 1 = 11 bytes, so its last byte, at 10, is the z, which is
    // unit 5.
    EXPECT_EQ(core::utf16OffsetForByte(text, text.size() - 1), 5u);
    EXPECT_EQ(core::byteOffsetForUtf16(text, 4), core::byteOffsetForUtf16(text, 5)) << "never inside a pair";
    EXPECT_EQ(core::fromUtf16(core::toUtf16(text)), text);
    EXPECT_EQ(core::utf16Length("\xff\xfe"), 2u) << "broken bytes count one each";
}

TEST(CoreStrings, NumbersIgnoreTheProcessLocale) {
    // A comma locale, if the machine has one, must not change stored numbers.
    testsupport::CommaLocale comma;
    // Under a locale with a decimal point the checks below would pass even for code that depends
    // on the locale, so the test stops here.
    ASSERT_TRUE(comma.active()) << "no comma-decimal locale could be made";
    EXPECT_EQ(core::formatDouble(12.5), "12.500000");
    EXPECT_EQ(core::format("%.2f|%d", 0.25, 7), "0.25|7");
    EXPECT_EQ(core::parseDouble("3.75"), 3.75);
    EXPECT_EQ(core::parseDouble("x"), std::nullopt);
    // Leading blanks are skipped and reading ends at the first character that is not a digit.
    EXPECT_EQ(core::leadingIntegerValue("  -42abc"), -42);
}

TEST(CoreStrings, StringsFilesInUtf16AndUtf8) {
    // One input holds each accepted form: both comment styles, escapes in a quoted value, a key
    // without quotes, a key alone that stands for its own value, and a \U escape with four hex
    // digits.
    std::string utf8 = "/* c */\n\"a\" = \"A\\n\\\"q\\\"\";\n// line\nbare = \"B\";\n\"k\";\n\"u\" = \"\\U00e9\";";
    auto table = core::PropertyList::parseStrings(utf8);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("a"), "A\n\"q\"");
    EXPECT_EQ(table->at("bare"), "B");
    EXPECT_EQ(table->at("k"), "k");
    EXPECT_EQ(table->at("u"), "\u00e9");
    std::string utf16 = "\xFE\xFF";  // big-endian with its mark
    for (char c : std::string("\"x\" = \"y\";")) {
        // In big-endian UTF-16 an ASCII character is a zero byte followed by its own byte.
        utf16.push_back('\0');
        utf16.push_back(c);
    }
    EXPECT_EQ(core::PropertyList::parseStrings(utf16), (std::map<std::string, std::string>{{"x", "y"}}));
    // One error rejects the whole table, here a missing last semicolon, a missing value, an open
    // string and an open comment.
    for (const char* broken : {"\"a\" = \"b\"", "\"a\" = ;", "\"unterminated", "/* open"})
        EXPECT_EQ(core::PropertyList::parseStrings(broken), std::nullopt) << broken;
}

TEST(CorePropertyList, RoundTripsEveryValueKind) {
    // The values are picked to expose losses: 2 to the 40th does not fit 32 bits, 0.125 is exact
    // in binary, and the string holds characters that XML must escape.
    core::Value v(core::Dictionary{
        {"b", core::Value(true)},
        {"i", core::Value(-7)},
        {"big", core::Value(static_cast<long long>(1) << 40)},
        {"r", core::Value(0.125)},
        {"s", core::Value("Ünïcode & <xml>")},
        {"d", core::Value(core::Data{0, 1, 255})},
        {"t", core::Value(core::Date{123456789.0}  /* XML keeps whole seconds */)},
        {"a", core::Value(core::Array{1, "two", core::Array{}})},
    });
    testsupport::TempDir dir;
    ASSERT_TRUE(core::PropertyList::writeFile(dir.file("x.plist"), v));
    auto back = core::PropertyList::readFile(dir.file("x.plist"));
    ASSERT_TRUE(back);
    // Equality alone would accept a bool that came back as the integer 1, because numbers compare
    // by value across kinds; the description is a second check.
    EXPECT_EQ(back->debugDescription(), v.debugDescription());
    EXPECT_TRUE(*back == v);
    EXPECT_EQ(core::PropertyList::parse("not a plist"), std::nullopt);
}

TEST(CorePropertyList, AStringHoldingNulBytesIsReadNotFatal) {
    // A damaged settings file or cache: once an abort inside the property-list library.
    const std::string bytes = std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><string>a") +
                              std::string("\0\0b", 3) + "</string></dict></plist>";
    // The input was built with an explicit length for its NUL part, as a plain C string would have
    // ended at the first one.
    auto v = core::PropertyList::parse(bytes);
    ASSERT_TRUE(v);
    // What follows a NUL is the XML reader's to decide; the string is read at its length.
    EXPECT_EQ(v->dictionary().at("k").string().substr(0, 2), std::string("a\0", 2));
}

TEST(CorePropertyList, DatesOutsideTheFormatsRangeAreKeptAtItsEdge) {
    // The format counts 32-bit seconds from 2001: beyond January 2069 (or before 1933) a date
    // is written at the edge, never cast into undefined behaviour.
    testsupport::TempDir dir;
    struct Case {
        double seconds, expected;
    };
    // The first date is 2021692863 seconds after 2001, still below 2147483647, and must return
    // unchanged; the other two lie far outside and come back as the largest and smallest 32-bit
    // values.
    for (const Case& c : {Case{3000000063.0 - 978307200.0, 3000000063.0 - 978307200.0}, Case{1e12, 2147483647.0},
                          Case{-1e12, -2147483648.0}}) {
        ASSERT_TRUE(core::PropertyList::writeFile(dir.file("d.plist"),
                                                  core::Value(core::Dictionary{{"t", core::Value(core::Date{c.seconds})}})));
        auto back = core::PropertyList::readFile(dir.file("d.plist"));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->dictionary().at("t").date().seconds, c.expected) << c.seconds;
    }
}

// A file name cut to the limit keeps its extension and whole characters.
TEST(CorePaths, FileNamesWithinTheLimit) {
    EXPECT_EQ(core::Paths::fileNameWithinLimit("short.epub"), "short.epub");
    const std::string longName = std::string(300, 'a') + ".epub";
    // The limit is 255 bytes: ".epub" takes 5, which leaves 250 for the stem.
    EXPECT_EQ(core::Paths::fileNameWithinLimit(longName), std::string(250, 'a') + ".epub");
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "\u00e9";
    const std::string cut = core::Paths::fileNameWithinLimit(accents + ".pdf");
    EXPECT_LE(cut.size(), 255u);
    // ".pdf" leaves 251 bytes, but é takes two, so the cut falls back to 250, or 125 whole
    // characters, and the name ends at 254 bytes.
    EXPECT_EQ(cut, accents.substr(0, 250) + ".pdf");
}

TEST(CorePaths, ComponentsAndAtomicWrites) {
    EXPECT_EQ(core::Paths::lastComponent("/a/b.epub"), "b.epub");
    EXPECT_EQ(core::Paths::deletingLastComponent("/a/b.epub"), "/a");
    EXPECT_EQ(core::Paths::extension("/a.d/b.tar.gz"), "gz");
    // A dot that begins the name starts no extension, and the dot in the folder name does not
    // count either.
    EXPECT_EQ(core::Paths::extension("/a.d/.hidden"), "");
    EXPECT_EQ(core::Paths::deletingExtension("/a/b.epub"), "/a/b");
    EXPECT_EQ(core::Paths::join("/a/", "/b"), "/a/b");
    testsupport::TempDir dir;
    std::string path = dir.file("deep/er/file");
    // Neither parent folder exists yet, so the write has to create them; the second write replaces
    // the content whole.
    ASSERT_TRUE(core::Paths::writeFileAtomically(path, "one", 3));
    ASSERT_TRUE(core::Paths::writeFileAtomically(path, "two!", 4));
    EXPECT_EQ(testsupport::readFile(path), "two!");
    EXPECT_FALSE(core::Paths::move(dir.file("missing"), dir.file("x")));
    EXPECT_TRUE(core::Paths::containerRoot().size() > 0);
}

TEST(CorePaths, InsideFolderLooksOutsideToo) {
    testsupport::TempDir dir;
    const std::string book = dir.file("book");
    testsupport::writeFile(book + "/OPS/ch1.xhtml", "<p/>");
    testsupport::writeFile(dir.file("book2/secret.txt"), "x");
    testsupport::writeFile(dir.file("outside.txt"), "x");
    // The links must really exist: a path that is merely missing counts as inside, so a failed
    // symlink call would change what the cases test.
    ASSERT_EQ(symlink(dir.file("outside.txt").c_str(), (book + "/OPS/leak.txt").c_str()), 0);
    ASSERT_EQ(symlink(dir.path().c_str(), (book + "/up").c_str()), 0);
    ASSERT_EQ(symlink((book + "/OPS").c_str(), dir.file("ops-link").c_str()), 0);
    // Links decide the answer in both directions, so comparing path text is not enough. For a
    // missing file the part that exists still counts: "up/missing/deeper.txt" is outside because
    // "up" leads out of the book.
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {
        {book + "/OPS/ch1.xhtml", true},
        {book + "/OPS/missing.png", true},
        {book + "//OPS/./ch1.xhtml", true},
        {book, false},
        {book + "/", false},
        {dir.file("ops-link/ch1.xhtml"), true},  // a link into the folder resolves inside
        {book + "/OPS/../../outside.txt", false},
        {book + "/../book2/secret.txt", false},
        {dir.file("book2/secret.txt"), false},  // shares the folder's name as a prefix
        {book + "/OPS/leak.txt", false},
        {book + "/up/outside.txt", false},
        {book + "/up/missing/deeper.txt", false},
        {"/etc/hostname", false},
        {book + "/OPS/ch1.xhtml" + std::string("\0x", 2), false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(core::Paths::isInsideFolder(c.path, book), c.inside) << c.path;
    EXPECT_FALSE(core::Paths::isInsideFolder(book + "/OPS/ch1.xhtml", dir.file("no-such-folder")));
}

namespace {

// The comparison of names shown to the user ignores case, also under the C locale the tests
// run in, and still tells accents apart.
TEST(CoreLocale, CaseInsensitiveComparisonIgnoresCaseOnly) {
    // By plain byte order "Beta" would come first, since capital B (66) is below small a (97).
    EXPECT_LT(core::Locale::compareCaseInsensitive("alpha", "Beta"), 0);
    EXPECT_LT(core::Locale::compareCaseInsensitive("Beta", "gamma"), 0);
    EXPECT_EQ(core::Locale::compareCaseInsensitive("Shelf", "sHELF"), 0);
    EXPECT_NE(core::Locale::compareCaseInsensitive("resume", "r\xC3\xA9sum\xC3\xA9"), 0);
}

}  // namespace
