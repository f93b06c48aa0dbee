// What the package and a section say of their layout: the spine's page progression (kept with
// the saved package), the EPUB 3 cover among the other ways of naming one, the direction and
// language of a section, and an SVG file that is a section of its own.
#include <gtest/gtest.h>

#include "ZipTestWriter.h"
#include "epub/FVOPFItem.h"
#include "epub/FVOPFMetaData.h"
#include "epub/FVOPFParser.h"
#include "epub/FVXHTMLParser.h"
#include "epub/FVXHTMLRenderInfo.h"

namespace {

core::Data bytes(const std::string& s) { return core::Data(s.begin(), s.end()); }

// Gives null when no parser can be made, so callers have a single value to assert on.
std::shared_ptr<FVOPFMetaData> parseOPF(const std::string& s) {
    auto parser = FVOPFParser::parserWithData(bytes(s));
    return parser ? parser->metaData() : nullptr;
}

// The attributes are pasted directly behind "<spine", so a non-empty value must begin with a
// space.
std::string withSpine(const std::string& spineAttributes) {
    return "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item id=\"a\" href=\"a.xhtml\" "
           "media-type=\"application/xhtml+xml\"/></manifest><spine" +
           spineAttributes + "><itemref idref=\"a\"/></spine></package>";
}

std::optional<FVXHTMLRenderInfo> render(const std::string& page) {
    FVXHTMLParser parser(page);
    return parser.parseRenderWithOptions(0, nullptr, true, true);
}

}  // namespace

// The value is trimmed and lowercased, so " RTL " is read as "rtl". "default" is kept as written
// but does not count as right to left, and a missing attribute stays distinct from it as an empty
// optional.
TEST(EpubLayout, TheSpineSaysWhichWayPagesTurnAndTheSavedPackageKeepsIt) {
    struct Case {
        const char* attributes;
        std::optional<std::string> direction;
        bool rightToLeft;
    };
    const Case cases[] = {
        {"", std::nullopt, false},
        {" page-progression-direction=\"rtl\"", "rtl", true},
        {" page-progression-direction=\" RTL \"", "rtl", true},
        {" page-progression-direction=\"ltr\"", "ltr", false},
        {" page-progression-direction=\"default\"", "default", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        auto m = parseOPF(withSpine(c.attributes));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->pageProgressionDirection, c.direction);
        EXPECT_EQ(m->pageProgressionIsRightToLeft(), c.rightToLeft);
        // The saved form has to keep "no attribute" apart from an empty string: the first case
        // must come back as an empty optional.
        auto saved = FVOPFMetaData::unarchive(m->archivedData());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->pageProgressionDirection, c.direction);
    }
}

// The property is matched as a whole word in a list separated by spaces: "svg cover-image" holds
// it, "cover-images" does not. The item must also be an image, and a cover meta or a guide
// reference wins over it even when the property's item comes first in the manifest.
TEST(EpubLayout, TheCoverImagePropertyCountsOnlyWhenNothingElseNamesACover) {
    struct Case {
        const char* what;
        std::string metadata;
        // An item is its id, href and media type, with an optional fourth string of further
        // attributes.
        std::vector<std::vector<std::string>> items;
        std::string guide;
        std::optional<std::string> cover;  // the cover item's href
    };
    const Case cases[] = {
        {"the cover-image property alone", "",
         {{"c", "c.jpg", "image/jpeg", "properties=\"cover-image\""}}, "", "c.jpg"},
        {"one property among others", "",
         {{"c", "c.png", "image/png", "properties=\"svg cover-image\""}}, "", "c.png"},
        {"an SVG cover", "", {{"c", "c.svg", "image/svg+xml", "properties=\"cover-image\""}}, "", "c.svg"},
        {"the first of two", "",
         {{"a", "a.jpg", "image/jpeg", "properties=\"cover-image\""},
          {"b", "b.jpg", "image/jpeg", "properties=\"cover-image\""}},
         "", "a.jpg"},
        {"the meta cover comes first", "<meta name=\"cover\" content=\"m\"/>",
         {{"c", "c.jpg", "image/jpeg", "properties=\"cover-image\""}, {"m", "m.jpg", "image/jpeg"}}, "", "m.jpg"},
        {"the guide comes first", "",
         {{"c", "c.jpg", "image/jpeg", "properties=\"cover-image\""}},
         "<guide><reference type=\"coverimagestandard\" href=\"g.jpg\"/></guide>", "g.jpg"},
        {"not a picture", "", {{"c", "c.xhtml", "application/xhtml+xml", "properties=\"cover-image\""}}, "",
         std::nullopt},
        {"a property that only looks alike", "", {{"c", "c.jpg", "image/jpeg", "properties=\"cover-images\""}}, "",
         std::nullopt},
        {"none", "", {{"c", "c.jpg", "image/jpeg"}}, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto items = c.items;
        // The spine below names "text", so that item is added to a copy of the case's own list. It
        // comes last and is a page, so it cannot become the cover.
        items.push_back({"text", "text.xhtml", "application/xhtml+xml"});
        auto m = parseOPF(ziptest::opf(c.metadata, items, {"text"}, c.guide));
        ASSERT_TRUE(m);
        if (c.cover) {
            ASSERT_TRUE(m->cover());
            EXPECT_EQ(m->cover()->href(), *c.cover);
        } else {
            EXPECT_FALSE(m->cover());
        }
    }
}

// The body's values win over those of the html element. A direction is lowercased, "RTL" giving
// "rtl", while a language keeps its case, as in "he-IL". Missing and unusable values both give an
// empty string: the entities in the fourth case decode to quote and bracket characters, which no
// language tag has.
TEST(EpubLayout, ASectionKeepsItsDirectionAndLanguage) {
    struct Case {
        const char* what;
        std::string page;
        std::string direction, language;
    };
    const Case cases[] = {
        {"on the html element", "<html xmlns=\"http://www.w3.org/1999/xhtml\" dir=\"rtl\" xml:lang=\"ar\"><body><p>x</p></body></html>",
         "rtl", "ar"},
        {"on the body, over the html's",
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" dir=\"ltr\" lang=\"en\"><body dir=\"RTL\" lang=\"he-IL\"><p>x</p></body></html>",
         "rtl", "he-IL"},
        {"none", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>x</p></body></html>", "", ""},
        {"values that are no direction or language",
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" dir=\"sideways\" lang=\"en&quot;&gt;x\"><body><p>x</p></body></html>",
         "", ""},
        {"a paragraph's own direction stays on the paragraph",
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p dir=\"rtl\">x</p></body></html>", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto info = render(c.page);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->direction, c.direction);
        EXPECT_EQ(info->language, c.language);
    }
    // Index 4 is the paragraph case, so it has to follow if rows are inserted before it. The loop
    // has already asserted that this page renders, hence no check before the result is used. The
    // attribute must survive in the body although the section itself reports no direction.
    auto paragraph = render(cases[4].page);
    EXPECT_NE(paragraph->body.find("dir=\"rtl\""), std::string::npos) << paragraph->body;
}

// The source has no html or body element, so the svg root itself becomes the body of the section.
TEST(EpubLayout, AnSVGFileIsASectionOfItsOwn) {
    const std::string svg =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "viewBox=\"0 0 10 10\"><image width=\"10\" height=\"10\" xlink:href=\"p.jpg\"/><text>Crane</text></svg>";
    auto info = render(svg);
    ASSERT_TRUE(info);
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix. It also proves that the XML declaration in front of the root is not carried into the
    // body.
    EXPECT_EQ(info->body.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u) << info->body;
    // The link keeps its xlink prefix; a bare href here would mean that the attribute had been
    // rewritten.
    EXPECT_NE(info->body.find("xlink:href=\"p.jpg\""), std::string::npos) << info->body;
    EXPECT_NE(info->body.find("</svg>"), std::string::npos);
    // Text is taken by a second parser over the same source. The result must be exactly the word
    // in the text element, with nothing added for the image or the markup.
    FVXHTMLParser text(svg);
    EXPECT_EQ(text.parseText(), "Crane") << "its text is searched";
}
