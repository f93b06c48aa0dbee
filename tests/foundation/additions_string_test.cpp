/*
 * Runs the string helpers of FVStringAdditions over tables of literal inputs and expected results.
 * The loops name the failing input through SCOPED_TRACE or a streamed message, so a further rule
 * usually takes just one more row. The folder and file size tests work on a temporary directory
 * instead of real user folders. The thread test calls one helper from eight threads and compares
 * the results after all have been joined.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "FVStringAdditions.h"
#include "TestSupport.h"
#include "platform/core/Paths.h"

namespace A = FVStringAdditions;

namespace {

TEST(AdditionsString, FolderPaths) {
    testsupport::TempDir dir;
    // Declared after dir and so destroyed before it: the container root never outlives the
    // directory it points to.
    testsupport::ContainerRootForTest container(dir.path());
    EXPECT_EQ(A::stringWithImportExportPath(), A::stringWithUserDocumentsPath());
    EXPECT_EQ(A::stringWithFolivoSystemPath(), A::stringWithUserDocumentsPath() + "/.Folivo");
    EXPECT_NE(A::stringWithUserCachesPath(), A::stringWithUserDocumentsPath());
}

TEST(AdditionsString, SmallTextRules) {
    struct Case {
        const char* in;
        bool movie;
        const char* www;
        std::optional<std::string> fragment;
        const char* trimmedFragment;
    };
    const Case cases[] = {
        {"a#b#c", false, "a#b#c", "c", "a#b"},
        {"plain", false, "plain", std::nullopt, "plain"},
        {"x.html#", false, "x.html#", "", "x.html"},
        {"www.example.com", false, "example.com", std::nullopt, "www.example.com"},
        {"WWW.example.com", false, "WWW.example.com", std::nullopt, "WWW.example.com"},
        {"www.www.a", false, "www.a", std::nullopt, "www.www.a"},
        {"Clip.MOV", true, "Clip.MOV", std::nullopt, "Clip.MOV"},
        {"a.m4v", true, "a.m4v", std::nullopt, "a.m4v"},
        {"b.mp4", true, "b.mp4", std::nullopt, "b.mp4"},
        {"c.mp3", false, "c.mp3", std::nullopt, "c.mp3"},
        {"mp4", false, "mp4", std::nullopt, "mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(A::isMoviePath(c.in), c.movie);
        EXPECT_EQ(A::stringByTrimmingWWW(c.in), c.www);
        EXPECT_EQ(A::fragment(c.in), c.fragment);
        EXPECT_EQ(A::stringByTrimmingFragment(c.in), c.trimmedFragment);
    }
    EXPECT_EQ(A::nilIfEmptyString(""), std::nullopt);
    EXPECT_EQ(A::nilIfEmptyString(" "), std::optional<std::string>(" "));
}

TEST(AdditionsString, TrimmingWhitespace) {
    // Unicode spaces such as U+00A0 and U+2028 take several bytes in UTF-8 and must go as whole
    // characters. Inner spaces stay, and so does a final multi-byte letter.
    const std::pair<const char*, const char*> cases[] = {
        {"  a b \n", "a b"},
        {"\t\r\nx", "x"},
        {"\u00A0\u2003word\u2028", "word"},
        {"   ", ""},
        {"", ""},
        {"caf\u00E9", "caf\u00E9"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(A::stringByTrimmingWhitespace(in), out) << in;
}

TEST(AdditionsString, HexValues) {
    // One leading '#' is optional. A bad digit spoils the whole text: "1g" gives 0, not 1. The
    // last two rows need 64 bits, since FFFFFFFF must come out as 4294967295 and not as -1.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"#FF", 255},     {"ff", 255},        {"1g", 0},          {"", 0},
        {"#", 0},         {"#7f", 127},       {"##7f", 0},        {"10", 16},
        {"FFFFFFFF", 0xFFFFFFFFLL},           {"123456789ab", 0x123456789abLL},
    };
    for (const auto& [in, value] : cases) EXPECT_EQ(A::integerValueFromHex(in), value) << in;
}

TEST(AdditionsString, Md5HashesEveryByte) {
    EXPECT_EQ(A::md5(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(A::md5("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
    // Binary identifiers with zero bytes must not collide with their prefix.
    const std::string withZero("ab\0cd", 5);
    // The length 5 given above matters: built from the literal alone, the string would end at the
    // zero byte and equal "ab".
    EXPECT_NE(A::md5(withZero), A::md5("ab"));
    EXPECT_NE(A::md5(withZero), A::md5(std::string("ab\0ce", 5)));
    EXPECT_EQ(A::md5(std::string("\0", 1)), "93B885ADFE0DA089CDF634904FD59F71");
}

TEST(AdditionsString, EscapingXML) {
    EXPECT_EQ(A::stringByEscapingXMLEntities("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d&apos;e");
    // Text that is already escaped is not recognised, so escaping twice changes it twice.
    EXPECT_EQ(A::stringByEscapingXMLEntities("&lt;"), "&amp;lt;");
    EXPECT_EQ(A::stringByEscapingXMLEntities("plain"), "plain");
}

TEST(AdditionsString, DroppingLinkElements) {
    // A '>' inside quotes does not end the tag, and an unclosed tag is dropped up to the end of
    // the text. Dropping must go on until no link is left: "<li<link>nk rel=preconnect href=//h>x"
    // without its inner tag is "<link rel=preconnect href=//h>x", which then becomes "x".
    const std::pair<const char*, const char*> cases[] = {
        {"<p>a</p><link rel=\"preconnect\" href=\"http://h/\"><p>b</p>", "<p>a</p><p>b</p>"},
        {"<LINK\trel=dns-prefetch href=//h>x", "x"},
        {"<link/rel=preconnect/href=//h/>x", "x"},
        {"<link rel='preconnect' title='a > b' href='//h'>x", "x"},
        {"<link rel=\"preconnect\" title=\"a > b\" href=\"//h\">x", "x"},
        {"x<link", "x"},
        {"x<link\nrel=preconnect", "x"},
        // Tags that form only once the one inside them is dropped.
        {"<<link>link rel=preconnect href=//h>x", "x"},
        {"<li<link>nk rel=preconnect href=//h>x", "x"},
        {"<lin<link href=//h>k rel=preconnect>x", "x"},
        {"<link<link href=//h> rel=preconnect>x", "x"},
        // What is no link stays as it is.
        {"<linked>a</linked><a href=\"/link\">link</a> </link> &lt;link&gt;", "<linked>a</linked><a href=\"/link\">link</a> </link> &lt;link&gt;"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(A::stringByDroppingLinkElements(in), out) << in;
}

TEST(AdditionsString, ReplacingCommonEntities) {
    // Replaced text is not read again, so "&amp;lt;" stops at "&lt;". Unknown and numeric entities
    // stay, and a lone '&' must not swallow the entity after it.
    const std::pair<const char*, const char*> cases[] = {
        {"salt &amp; pepper&hellip;", "salt & pepper..."},
        {"&unknown; and &gt;", "&unknown; and >"},
        {"a & b", "a & b"},
        {"tail &", "tail &"},
        {"&amp;lt;", "&lt;"},
        {"&ldquo;q&rdquo; &lsquo;s&rsquo;", "\u201Cq\u201D \u2018s\u2019"},
        {"soft&shy;hyphen", "softhyphen"},
        {"a&mdash;b&nbsp;c", "a-b c"},
        {"&quot;&apos;&lt;", "\"'<"},
        {"&#38; &#x26;", "&#38; &#x26;"},
        {"& &amp;", "& &"},
        {"&&amp;", "&&"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(A::stringByReplacingCommonEntities(in), out) << in;
}

TEST(AdditionsString, ReplacingEntitiesFromManyThreads) {
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element and the vector never
    // reallocates under them.
    std::vector<std::string> results(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { results[i] = A::stringByReplacingCommonEntities("x&amp;y"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, "x&y");
}

TEST(AdditionsString, SizeOfFile) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("small"), "12345");
    EXPECT_EQ(A::stringWithSizeOfFile(dir.file("small")), std::optional<std::string>("5"));
    testsupport::writeFile(dir.file("big"), std::string(12345, 'x'));
    const auto big = A::stringWithSizeOfFile(dir.file("big"));
    ASSERT_TRUE(big);
    // Grouping follows the locale; the digits are always there.
    std::string digits;
    // A result such as "12,345" is reduced to "12345", whatever the separator is.
    for (char c : *big)
        if (c >= '0' && c <= '9') digits += c;
    EXPECT_EQ(digits, "12345");
    EXPECT_EQ(A::stringWithSizeOfFile(dir.file("missing")), std::nullopt);
}

}  // namespace
