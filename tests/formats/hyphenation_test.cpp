/*
 * Pins down where FVHyphenator puts soft hyphens, what it leaves alone and how a locale identifier
 * picks its dictionary. Expected strings write the soft hyphen as "=", and shown() turns real
 * output into that form. withoutSoftHyphens() gives the other half of the check, that removing the
 * inserted marks restores the input. The expected breaks come from the hyphenation dictionaries
 * installed on the machine, so another dictionary version can move them.
 */
#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "hyphenation/FVHyphenator.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"

namespace {

// Two bytes in UTF-8, which is why the helpers below compare, skip and erase two at a time.
const std::string kSoftHyphen = "\u00AD";

// Soft hyphens shown as "=" for readable expectations.
std::string shown(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Near the end compare() shortens its range to what is left, so a lone last byte cannot
        // match or be read past.
        if (s.compare(i, 2, kSoftHyphen) == 0) {
            out += '=';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string withoutSoftHyphens(std::string s) {
    // Each pass removes one mark and searches again from the start, so the loop ends when none is
    // left.
    for (std::size_t at; (at = s.find(kSoftHyphen)) != std::string::npos;) s.erase(at, 2);
    return s;
}

bool isLetter(char32_t c) {
    // ICU numbers the letter categories consecutively, upper case to other letter, so one range
    // test covers them. Combining marks, digits and punctuation lie outside it.
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type >= U_UPPERCASE_LETTER && type <= U_OTHER_LETTER;
}

}  // namespace

TEST(Hyphenation, PutsSoftHyphensBetweenLettersOfTheLanguage) {
    struct Case {
        std::string language, text, expected;
    };
    // The first word is "Hyphen=ation" here but "hy=phen=ation" in the markup test: the break
    // after two characters falls too near the start of the text.
    const std::vector<Case> cases = {
        {"en_US", "Hyphenation of extraordinary words happens automatically here and now.",
         "Hyphen=ation of ex=tra=or=di=nary words hap=pens au=to=mat=ically here "
         "and now."},
        // German patterns are ISO 8859-1, capitals and umlauts included.
        {"de_DE",
         "Die Silbentrennung für Großbuchstaben und Umlaute: Übermütigkeit und "
         "Bärenjägerschaft sind lang.",
         "Die Sil=ben=tren=nung für Groß=buch=sta=ben und Um=lau=te: "
         "Über=mü=tig=keit und Bä=ren=jä=ger=schaft sind "
         "lang."},
        // Russian patterns are KOI8-R.
        {"ru_RU",
         "Программирование на русском языке требует правильного переноса слов в "
         "предложениях.",
         "Программи=ро=ва=ние на рус=ском язы=ке требу=ет пра=виль=ного "
         "пе=ре=носа слов в предложениях."},
        // No "hyph_fr_SN": the language's own dictionary serves.
        {"fr_SN", "Une démonstration extraordinaire de la césure automatique ici.",
         "Une dé=mons=tra=tion ex=tra=or=di=naire de la cé=sure au=to=ma=tique "
         "ici."},
        // English patterns do not break Japanese, Hebrew or words with letters they lack.
        {"en_US", "EPUBのベストプラクティス and עברית and naïvetéisms, right here now",
         "EPUBのベストプラクティス and עברית and naïvetéisms, right here now"},
        {"none", "Hyphenation of extraordinary words.", "Hyphenation of extraordinary words."},
    };
    for (const auto& c : cases) {
        auto hyphenator = FVHyphenator::hyphenatorWithLocaleIdentifier(c.language);
        std::string out = hyphenator->hyphenate(c.text);
        EXPECT_EQ(shown(out), c.expected) << c.language;
        // The hyphenator may only insert; a changed, lost or reordered byte shows up here.
        EXPECT_EQ(withoutSoftHyphens(out), c.text);
        // Every soft hyphen stands between two letters.
        std::u32string cps;
        for (char16_t u : core::toUtf16(out)) cps += u;  // all of these texts are in the BMP
        // The index checks come first, so a soft hyphen at either end of the text fails the
        // expectation instead of reading outside it.
        for (std::size_t i = 0; i < cps.size(); ++i)
            if (cps[i] == FVHyphenator::SoftHyphen)
                EXPECT_TRUE(i > 0 && i + 1 < cps.size() && isLetter(cps[i - 1]) && isLetter(cps[i + 1])) << c.language;
    }
}

TEST(Hyphenation, LeavesMarkupEntitiesAndTheTextsEndAlone) {
    auto hyphenator = FVHyphenator::hyphenatorWithLocaleIdentifier("en_US");
    ASSERT_TRUE(hyphenator->hasDictionary());
    // The ">" inside the quoted title must not end the tag, and a word joined to an entity stays
    // whole. The words after the closing tag keep the last "hyphenation" clear of the text's final
    // ten characters.
    EXPECT_EQ(shown(hyphenator->hyphenate("<p id='extraordinary' title=\"a > extraordinary\">Extraordinary "
                                          "&amp;hyphenation; &hyphenation; &#8212; hyphenation</p> and more "
                                          "text")),
              "<p id='extraordinary' title=\"a > extraordinary\">Ex=tra=or=di=nary "
              "&amp;hyphenation; &hyphenation; "
              "&#8212; hy=phen=ation</p> and more text");
    // Nothing in the last ten characters of the text, nor before its fourth.
    EXPECT_EQ(shown(hyphenator->hyphenate("abc extraordinary")), "abc ex=traordinary");
    // The break after "ex" is at 2 and is dropped; those at 5, 7 and 9 stay, well before the tail
    // that starts at 17 of 27 characters.
    EXPECT_EQ(shown(hyphenator->hyphenate("extraordinary things happen")), "extra=or=di=nary things happen");
    EXPECT_EQ(hyphenator->hyphenate(""), "");

    // A long text is hyphenated as a whole.
    std::string many;
    while (many.size() < 10000) many += "extraordinary ";
    // The 15 characters added at the end keep the last "extraordinary" out of the unhyphenated
    // tail.
    std::string out = hyphenator->hyphenate(many + "end of the text");
    EXPECT_EQ(withoutSoftHyphens(out), many + "end of the text");
    EXPECT_NE(out.rfind("ex\u00ADtra\u00ADor\u00ADdi\u00ADnary "), std::string::npos);
}

TEST(Hyphenation, ChoosesAndRemembersTheDictionaryByLocale) {
    EXPECT_EQ(FVHyphenator::localeWithIdentifier("none"), std::nullopt);
    EXPECT_TRUE(FVHyphenator::localeWithIdentifier("default"));
    // "none" and an unknown locale still give an object that can be called; it just has no
    // dictionary.
    EXPECT_FALSE(FVHyphenator::hyphenatorWithLocaleIdentifier("none")->hasDictionary());
    EXPECT_FALSE(FVHyphenator::hyphenatorWithLocaleIdentifier("xx_YY")->hasDictionary());

    auto italian = FVHyphenator::hyphenatorWithLocaleIdentifier("it_IT");
    EXPECT_TRUE(italian->hasDictionary());
    // Compares pointers: asking again for the same locale must give the same object, not an equal
    // one.
    EXPECT_EQ(FVHyphenator::hyphenatorWithLocaleIdentifier("it_IT"), italian);
    EXPECT_NE(FVHyphenator::hyphenatorWithLocaleIdentifier("pt_PT"), italian);

    // The bundle finds the system's dictionaries, as the settings' language list does.
    auto path = core::Bundle::main().pathForResource("hyph_en_US", "dic");
    // Needs the en_US dictionary installed at exactly this system path.
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/usr/share/hyphen/hyph_en_US.dic");
    EXPECT_FALSE(core::Bundle::main().pathForResource("hyph_en_US", "txt"));
}
