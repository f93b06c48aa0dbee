/*
 * Runs PML through the tokenizer and through the styled text built on it. Recorder turns the
 * tokenizer's callbacks into one line of text, and Parse feeds it bytes and returns that line, so
 * a whole parse can be compared with a single string. The later tests use CPPPMLPMX with a string
 * extractor and check offsets in the parsed text, where tags have vanished and a line end is one
 * character.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "pml/CPPPMLParser.h"
#include "styledtext/CPPPMLPMX.h"
#include "styledtext/extractors/CPPStringPMLExtractor.h"
#include "types/CPPStream.h"

namespace {

// Writes what the tokenizer reports as one line: text runs with their flags
// (when any are on), paragraph breaks, objects, errors and warnings.
class Recorder : public CPPPMLParser {
 public:
  std::string trace;
  // The latest state, kept because CharactersAdded receives only the characters. The flags shown
  // with a run are right only if StateChanged comes before the run it applies to.
  CPPPMLState last;
  int characterCalls = 0;

 protected:
  void Warning(int32_t code, const CPPString&) override { trace += "W" + std::to_string(code) + " "; }
  void Error(int32_t code, const CPPString& message) override {
    trace += "E" + std::to_string(code) + "(" + message.GetCFStringRef() + ") ";
  }
  int32_t StateChanged(const CPPPMLState& state) override {
    last = state;
    return 0;
  }
  int32_t CharactersAdded(const PPWChar* units, uint32_t count) override {
    ++characterCalls;
    CPPString text;
    text.Copy(units, count);
    char flags[16] = "";
    // Flags are written in hex, and left out altogether when none are set, so plain text appears
    // as [text].
    if (last.flags) std::snprintf(flags, sizeof flags, "%X:", last.flags);
    trace += std::string("[") + flags + text.GetCFStringRef() + "] ";
    return 0;
  }
  int32_t ParagraphAdded() override {
    trace += "P ";
    return 0;
  }
  int32_t ObjectAdded(uint32_t kind, uint32_t value, const PPWChar* units, uint32_t count) override {
    CPPString text;
    text.Copy(units, count);
    trace += "O" + std::to_string(kind) + "," + std::to_string(value) + "," + text.GetCFStringRef() + " ";
    return 0;
  }
};

// Uses the caller's recorder when there is one, so that its state can be looked at afterwards, and
// otherwise a local one. The byte encoding is left to the input stream to detect.
std::string Parse(const std::string& bytes, Recorder* recorder = nullptr) {
  Recorder own;
  Recorder& r = recorder ? *recorder : own;
  CPPPMLInputStream input;
  EXPECT_EQ(input.Initialize(new CPPMemoryStream(bytes.data(), uint32_t(bytes.size())), kPMLInputDetect), 0);
  EXPECT_EQ(r.ParseStream(&input), 0);
  // Entries end with a blank; the last one is dropped, and an empty trace has to be left alone.
  if (!r.trace.empty()) r.trace.pop_back();
  return r.trace;
}

}  // namespace

TEST(PMLTokenizer, Tags) {
  struct Case {
    // Numbers after \a are decimal, those after \U hexadecimal: \a233 and \U00E9 are both é. A
    // malformed tag stays in the text with flag 4000 set, followed by its error, and parsing goes
    // on. Inside \v other tags become literal text, with a warning for the \B. \r\n counts as one
    // paragraph break, like \r or \n alone.
    std::string pml, trace;
  } cases[] = {
      {"a\\\\b", "[a] [\\b]"},
      {"\\a233", "[é]"},
      {"\\U00E9\\U20ac", "[é] [€]"},
      {"x\\a23y!", "[x] [4000:\\a23y] E123(Badly formatted parameter: \\a23y) [y!]"},
      {"\\w=\"50%\"", "O1,50,50%"},
      {"\\w=\"50\"", "[4000:\\w=\"50\"] E123(Badly formatted parameter: \\w=\"50\")"},
      {"\\q=\"#Target\"go\\q.", "[200:go] [.]"},
      {"\\Sz", "[4000:\\Sz] E120(Unrecognized tag: \\Sz)"},
      {"\\Sbsub\\Sb", "[10:sub]"},
      {"\\X5", "[4000:\\X5] E120(Unrecognized tag: \\X5)"},
      {"\\vhid\\Bden\\a065\\v", "[80:hid] W126 [80:\\Bden] [80:\\a065]"},
      {"one\r\ntwo\rthree\nfour", "[one] P [two] P [three] P [four]"},
      {"\\m=\"pic.png\"\\-\\p\\C1=\"Title\"", "O4,0,pic.png O0,0, O8,0, O10,0,Title"},
      {"end\\", "[end] [4000:\\] E53(Truncated tag: \\)"},
      {"\\q\"x\"", "[4000:\\q] E123(Badly formatted parameter: \\q) [\"x\"]"},
      {std::string("\xFE\xFF\x00h\x00\xE9", 6), "[hé]"},
      {std::string("\xFF\xFEh\x00", 4), "[h]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.pml), c.trace) << c.pml;
}

TEST(PMLTokenizer, SelectsToggleBackAndStateReachesTheListener) {
  Recorder r;
  Parse("\\c\\lA\\c\\lB\\X2C\\i", &r);
  EXPECT_EQ(r.trace, "[A] [B] [C]");
  // Alignment and font are back at 0 because the second \c and \l each undo the first.
  EXPECT_EQ(r.last.alignment, 0);
  EXPECT_EQ(r.last.font, 0);
  // \X2 is stored as 3, one above its number, so that 0 can mean no chapter.
  EXPECT_EQ(r.last.chapterLevel, 3);
  // No text follows the final \i, yet the state change must still be reported.
  EXPECT_EQ(r.last.flags, uint32_t(kPMLItalic));

  Recorder q;
  Parse("\\q=\"#Here\"x", &q);
  EXPECT_EQ(CPPString().GetLength(), 0u);
  CPPString target;
  target.Copy(q.last.parameter, q.last.parameterLength);
  EXPECT_EQ(target.GetCFStringRef(), "#Here");
}

TEST(PMLTokenizer, LongRunsArriveInPieces) {
  Recorder r;
  Parse(std::string(2500, 'z'), &r);
  // A listener cannot count on one call per run: 2500 equal characters arrive in three.
  EXPECT_EQ(r.characterCalls, 3);
}

TEST(PMLState, PacksAndUnpacks) {
  CPPPMLState state;
  state.flags = 0x8201;
  state.font = 2;
  state.alignment = 1;
  state.chapterLevel = 5;
  uint32_t packed = state.Pack();
  // Flags fill the low 16 bits, the font starts at bit 16, the alignment at bit 18 and the chapter
  // level at bit 20: 2 << 16, 1 << 18 and 5 << 20.
  EXPECT_EQ(packed, 0x8201u | 0x20000u | 0x40000u | 0x500000u);
  CPPPMLState back = CPPPMLState::Unpack(packed);
  EXPECT_EQ(back.flags, 0x8201u);
  EXPECT_EQ(back.font, 2);
  EXPECT_EQ(back.alignment, 1);
  EXPECT_EQ(back.chapterLevel, 5);
  // Both alignment bits set would be 3, which is no alignment, and is read back as 0.
  EXPECT_EQ(CPPPMLState::Unpack(0xC0000 | 0xF00000).alignment, 0);
}

TEST(PMLTokenizer, KeywordLookup) {
  const CPPPMLParser::Keyword* keyword = nullptr;
  const PPWChar S[] = {'S'}, Sp[] = {'S', 'p'}, a[] = {'a'}, y[] = {'y'};
  // S alone only begins longer names such as Sp, so the answer is that more characters are needed,
  // unlike y, which begins none.
  EXPECT_EQ(CPPPMLParser::LookupKeyword(S, 1, &keyword), kPMLErrIncompleteTag);
  EXPECT_EQ(CPPPMLParser::LookupKeyword(Sp, 2, &keyword), 0);
  EXPECT_EQ(keyword->flags, kPMLSuperscript);
  EXPECT_EQ(CPPPMLParser::LookupKeyword(a, 1, &keyword), 0);
  EXPECT_EQ(CPPPMLParser::LookupKeyword(y, 1, &keyword), kPMLErrUnrecognizedTag);
  EXPECT_EQ(CPPPMLParser::LookupKeyword(a, 1, nullptr), 1);
  // The table ends with a row whose name length is 0. The count has to be changed along with the
  // table.
  int rows = 0;
  while (CPPPMLParser::sPMLKeywords[rows].nameLength) ++rows;
  EXPECT_EQ(rows, 43);
}

TEST(StyledText, ParsesPMLIntoTextRunsAndObjects) {
  CPPString pml("\\x\\BTitle\\B\\x\n\\c\\iCentred\\i\\c\n\\tIndented \\q=\"#Anchor\"link\\q\\w=\"40%\"\\vhidden\\v.\n");
  CPPPMLPMX book(new CPPStringPMLExtractor(pml, nullptr));
  const CPPString* text = book.GetText(0, 1000);
  // The chapter start becomes a form feed, the rule becomes U+FFFC as its placeholder, and hidden
  // text is missing. Asking for 1000 characters gives the 31 there are.
  EXPECT_EQ(text->GetCFStringRef(), "\fTitle\u2028Centred\u2028Indented link\uFFFC.\u2028");

  PMXTextStyle style;
  uint32_t start = 0, end = 0;
  ASSERT_TRUE(book.GetStyleRunAtOffset(2, &style, &start, &end));
  EXPECT_EQ(style.style, uint32_t(kPMXBold));
  // The form feed takes offset 0, so bold covers 1 to 5 and the end is one past the last letter.
  EXPECT_EQ(start, 1u);
  EXPECT_EQ(end, 6u);
  ASSERT_TRUE(book.GetStyleRunAtOffset(8, &style, nullptr, nullptr));
  EXPECT_EQ(style.style, uint32_t(kPMXItalic));

  PMXRuler ruler;
  ASSERT_TRUE(book.GetRulerRunAtOffset(8, &ruler, &start, &end));
  EXPECT_EQ(ruler.alignment, kPMXCentre);
  ASSERT_TRUE(book.GetRulerRunAtOffset(20, &ruler, nullptr, nullptr));
  EXPECT_EQ(ruler.indent, 20);

  PMXLink link;
  uint32_t linkAt = uint32_t(text->GetCFStringRef().find("link")) - 2;  // two 3-byte separators before it
  ASSERT_TRUE(book.GetLinkRunAtOffset(linkAt, &link, &start, &end));
  EXPECT_EQ(link.kind, kPMXTextLink);
  // The target loses its # and is put in lower case.
  EXPECT_EQ(link.target.GetCFStringRef(), "anchor");
  EXPECT_EQ(end - start, 4u);
  // "link" covers 24 to 27, so its end, 28, is where the rule's placeholder stands.
  auto* rule = dynamic_cast<CPPPMXHorizontalRule*>(book.GetObjectAtOffset(end));
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->GetPercent(), 40u);

  CPPString paragraph;
  ASSERT_TRUE(book.GetParagraphFromOffset(9, &paragraph, &start));
  // Offset 9 lies inside "Centred", which starts after the form feed, five letters and a
  // separator: 1 + 5 + 1 = 7.
  EXPECT_EQ(start, 7u);
  EXPECT_EQ(paragraph.GetCFStringRef(), "Centred\u2028");
  // Past the end the percentage stops at 100, while looking for a paragraph there fails.
  EXPECT_EQ(book.GetOffsetPercent(1000), 100);
  EXPECT_FALSE(book.GetParagraphFromOffset(1000, &paragraph, &start));
}

TEST(StyledText, LongTextIsParsedInFramesThatRestartCleanly) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += "\\BLine\\B number " + std::to_string(i) + " of the text.\r\n";
  CPPString pml(source.c_str());
  CPPPMLPMX book(new CPPStringPMLExtractor(pml, nullptr));
  // Everything has to be parsed first, since the frame count and parsed length are used below.
  book.ParseAll();
  EXPECT_GT(book.GetFrameCount(), 1u);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "Line number " + std::to_string(i) + " of the text.\u2028";
  // A character lost or repeated where two frames meet, or a \r\n taken as two breaks, would show
  // up in this comparison.
  EXPECT_EQ(book.GetText(0, book.GetParsedLength())->GetCFStringRef(), expected);
  EXPECT_EQ(book.GetParsedOffset(0), 0);
  // The position just after the last source character has no counterpart and gives -1.
  EXPECT_EQ(book.GetParsedOffset(uint32_t(source.size())), -1);
}
