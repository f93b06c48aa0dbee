/*
 * Reads PML markup unit by unit and reports it as runs of text, paragraphs and objects.
 * ParseStream sends plain units to PutChar and, at a backslash, flushes and calls ParsePMLTag,
 * which looks the tag up in sPMLKeywords, reads its parameter and lets HandleKeyword apply it.
 * Text waits in fBuffer until Flush reports fState and then the text, so a flush must come before
 * a change of state, or earlier text would take on the new style. Malformed tags go to
 * HandleError, which puts them back as marked text and lets parsing go on.
 */
#include "pml/CPPPMLParser.h"

#include <algorithm>

namespace {
// The flags argument has two uses: for a toggle it is the bit to flip, for a select the number of
// the state field to set (0 font, 1 alignment, 2 chapter level).
constexpr CPPPMLParser::Keyword K(const char* name, uint16_t type, uint16_t flags, uint16_t parameter,
                                  uint16_t value) {
  CPPPMLParser::Keyword k{};
  uint16_t n = 0;
  while (name[n]) {
    k.name[n] = PPWChar(name[n]);
    ++n;
  }
  k.nameLength = n;
  k.flags = flags;
  k.type = type;
  k.parameterKind = parameter;
  k.value = value;
  return k;
}
}  // namespace

// The markup itself. Lookup goes in this order, so a one-letter tag must come
// after any longer tag that starts with the same letter only when both exist.
const CPPPMLParser::Keyword CPPPMLParser::sPMLKeywords[] = {
    K("n", kPMLSelect, 0, kPMLNoParameter, 0),
    K("s", kPMLSelect, 0, kPMLNoParameter, 1),
    K("l", kPMLSelect, 0, kPMLNoParameter, 2),
    K("b", kPMLSelect, 0, kPMLNoParameter, 3),
    K("B", kPMLToggle, kPMLBold, kPMLNoParameter, 0),
    K("i", kPMLToggle, kPMLItalic, kPMLNoParameter, 0),
    K("u", kPMLToggle, kPMLUnderline, kPMLNoParameter, 0),
    K("o", kPMLToggle, kPMLStrike, kPMLNoParameter, 0),
    K("k", kPMLToggle, kPMLSmallCaps, kPMLNoParameter, 0),
    K("Z", kPMLToggle, kPMLStyleZ, kPMLNoParameter, 0),
    K("Sb", kPMLToggle, kPMLSubscript, kPMLNoParameter, 0),
    K("Sp", kPMLToggle, kPMLSuperscript, kPMLNoParameter, 0),
    K("c", kPMLSelect, 1, kPMLNoParameter, 1),
    K("r", kPMLSelect, 1, kPMLNoParameter, 2),
    K("t", kPMLToggle, kPMLIndent, kPMLNoParameter, 0),
    K("\\", kPMLLiteral, 0, kPMLNoParameter, 92),
    K("a", kPMLCharCode, 0, kPMLThreeDigits, 0),
    K("U", kPMLUnicode, 0, kPMLFourHexDigits, 0),
    K("-", kPMLObject, 0, kPMLNoParameter, kPMLSoftHyphen),
    K("w", kPMLObject, 0, kPMLPercentage, kPMLRule),
    K("T", kPMLObject, 0, kPMLPercentage, kPMLTab),
    K("d", kPMLObject, 0, kPMLNoParameter, kPMLBookPlate),
    K("m", kPMLObject, 0, kPMLText, kPMLImage),
    K("Mz", kPMLObject, 0, kPMLText, kPMLImageZoom),
    K("My", kPMLObject, 0, kPMLText, kPMLImageFit),
    K("Q", kPMLObject, 0, kPMLText, kPMLAnchor),
    K("p", kPMLObject, 0, kPMLNoParameter, kPMLPageBreak),
    K("C0", kPMLObject, 0, kPMLText, kPMLContents0),
    K("C1", kPMLObject, 0, kPMLText, kPMLContents0 + 1),
    K("C2", kPMLObject, 0, kPMLText, kPMLContents0 + 2),
    K("C3", kPMLObject, 0, kPMLText, kPMLContents0 + 3),
    K("C4", kPMLObject, 0, kPMLText, kPMLContents0 + 4),
    K("x", kPMLToggle, kPMLChapterTitle, kPMLNoParameter, 0),
    K("X0", kPMLSelect, 2, kPMLNoParameter, 1),
    K("X1", kPMLSelect, 2, kPMLNoParameter, 2),
    K("X2", kPMLSelect, 2, kPMLNoParameter, 3),
    K("X3", kPMLSelect, 2, kPMLNoParameter, 4),
    K("X4", kPMLSelect, 2, kPMLNoParameter, 5),
    K("q", kPMLToggle, kPMLLink, kPMLText, 0),
    K("Sd", kPMLToggle, kPMLSidebarLink, kPMLText, 0),
    K("Fn", kPMLToggle, kPMLFootnoteLink, kPMLText, 0),
    K("v", kPMLToggle, kPMLInvisible, kPMLNoParameter, 0),
    K("I", kPMLToggle, kPMLIndexEntry, kPMLNoParameter, 0),
    K("", 0, 0, 0, 0),
};

void CPPPMLParser::Parameter::Reset() {
  value = 0;
  chars.Clear();
  sawEquals = sawOpeningQuote = sawClosingQuote = false;
  breakChar = 0;
  hasBreakChar = false;
}

CPPPMLParser::CPPPMLParser(const CPPPMLState& initial) : fState(initial) {}

// True also when the tag is only the start of the name, as C is of C0; LookupKeyword tells the two
// cases apart by length.
bool CPPPMLParser::TagsMatch(const PPWChar* tag, uint32_t length, const PPWChar* name, uint32_t nameLength) {
  return length <= nameLength && std::equal(tag, tag + length, name);
}

int32_t CPPPMLParser::LookupKeyword(const PPWChar* tag, uint32_t tagLength, const Keyword** keyword,
                                    const Keyword* table) {
  if (!keyword) return 1;
  *keyword = nullptr;
  // The row with an empty name ends the table, and the first match wins. For X that is X0, which
  // is longer, so the result is an incomplete tag and ParsePMLTag reads one more unit.
  for (const Keyword* row = table; row->nameLength; ++row) {
    if (!TagsMatch(tag, tagLength, row->name, row->nameLength)) continue;
    *keyword = row;
    return row->nameLength > tagLength ? int32_t(kPMLErrIncompleteTag) : int32_t(kPPNoError);
  }
  return kPMLErrUnrecognizedTag;
}

int32_t CPPPMLParser::PutChar(PPWChar unit) {
  if (fBufferCount >= kBufferSize) {
    if (int32_t err = Flush()) return err;
  }
  if (unit == 0) return kPPNoError;
  // A separator is not stored; it ends the run of text, and the paragraph is reported after that
  // text.
  if (unit == kPPLineSeparator) {
    if (int32_t err = Flush()) return err;
    return ParagraphAdded();
  }
  fBuffer[fBufferCount++] = unit;
  return kPPNoError;
}

int32_t CPPPMLParser::Flush() {
  // The state goes out before the text it applies to. If this call fails, the text stays in
  // fBuffer.
  int32_t err = StateChanged(fState);
  fStateChanged = false;
  if (err) return err;
  if (fBufferCount) {
    uint32_t count = fBufferCount;
    // Emptied before the call, so the same text is not reported twice if CharactersAdded fails.
    fBufferCount = 0;
    return CharactersAdded(fBuffer, count);
  }
  return kPPNoError;
}

int32_t CPPPMLParser::ParseStream(CPPPMLInputStream* input) {
  if (!input) return kPPErrBadParam;
  for (;;) {
    if (input->AtEOF()) return Flush();
    PPWChar unit;
    int32_t err = input->GetChar(&unit);
    // AtEOF can still be false when only the LF of a CR LF is left, so the end is caught here too.
    if (err == kPPErrEndOfFile) return Flush();
    if (err) return err;
    if (unit == '\\') {
      if ((err = Flush())) return err;
      err = ParsePMLTag(input);
    } else {
      err = PutChar(unit);
    }
    if (err) return err;
  }
}

int32_t CPPPMLParser::ReadTagChar(CPPPMLInputStream* input, PPWChar* unit) {
  int32_t err = input->GetChar(unit);
  // Inside a tag the end of input gets its own code; otherwise HandleError would take it for an
  // unknown error and stop the parse.
  return err == kPPErrEndOfFile ? kPMLErrTruncatedTag : err;
}

int32_t CPPPMLParser::ParsePMLTag(CPPPMLInputStream* input) {
  // HandleError writes out whatever fParameter holds, so leftovers of an earlier tag would show up
  // in its text.
  fParameter.Reset();
  PPWChar tag[2];
  uint32_t tagLength = 0;
  const Keyword* keyword = nullptr;
  int32_t err = ReadTagChar(input, &tag[0]);
  if (!err) {
    tagLength = 1;
    err = LookupKeyword(tag, 1, &keyword);
    if (err == kPMLErrIncompleteTag) {
      err = ReadTagChar(input, &tag[1]);
      if (!err) {
        tagLength = 2;
        err = LookupKeyword(tag, 2, &keyword);
        // Tags are at most two characters: a two-letter prefix of something longer is no tag.
        if (err == kPMLErrIncompleteTag) err = kPMLErrUnrecognizedTag;
      }
    }
  }
  if (!err) err = ParseParameter(input, keyword);
  if (!err) err = HandleKeyword(keyword);
  if (err) return HandleError(err, tag, tagLength);
  return kPPNoError;
}

void CPPPMLParser::KeepParameterChar(PPWChar unit) { fParameter.chars.Append(&unit, 2); }

int32_t CPPPMLParser::ParseParameter(CPPPMLInputStream* input, const Keyword* keyword) {
  // Hidden tags are written back as text, so a parameter is left in the input to follow as plain
  // units.
  if (fState.flags & kPMLInvisible) return kPPNoError;
  // A closing toggle has no parameter: in \q="#a"text\q the second \q ends the link and nothing is
  // read after it.
  if (keyword->type == kPMLToggle && (fState.flags & keyword->flags)) return kPPNoError;
  switch (keyword->parameterKind) {
    case kPMLThreeDigits:
    case kPMLFourHexDigits: {
      const int count = keyword->parameterKind == kPMLThreeDigits ? 3 : 4;
      for (int i = 0; i < count; ++i) {
        PPWChar unit;
        if (int32_t err = ReadTagChar(input, &unit)) return err;
        KeepParameterChar(unit);
        int digit = -1;
        if (unit >= '0' && unit <= '9') digit = unit - '0';
        if (count == 4 && unit >= 'a' && unit <= 'f') digit = unit - 'a' + 10;
        if (count == 4 && unit >= 'A' && unit <= 'F') digit = unit - 'A' + 10;
        if (digit < 0) {
          fParameter.breakChar = unit;
          fParameter.hasBreakChar = true;
          return kPMLErrBadParameter;
        }
        // For \a150 the value grows 1, 15, 150; for \U201C it is built in base 16 up to 0x201C.
        fParameter.value = fParameter.value * (count == 3 ? 10 : 16) + uint32_t(digit);
      }
      return kPPNoError;
    }
    case kPMLPercentage: {
      if (int32_t err = ParseTextParameter(input)) return err;
      auto* units = fParameter.Units();
      size_t n = fParameter.chars.GetChunkCount();
      if (n < 2 || units[n - 1] != '%') return kPMLErrBadParameter;
      uint32_t value = 0;
      for (size_t i = 0; i + 1 < n; ++i) {
        if (units[i] < '0' || units[i] > '9') return kPMLErrBadParameter;
        // The cap is applied at each digit, so the product and sum reach at most 10000009 and
        // cannot overflow 32 bits, however many digits follow. For 50% the value goes 5, then 50.
        value = std::min<uint32_t>(value * 10 + (units[i] - '0'), 1000000);
      }
      fParameter.value = value;
      return kPPNoError;
    }
    case kPMLText:
      return ParseTextParameter(input);
    default:
      return kPPNoError;
  }
}

int32_t CPPPMLParser::ParseTextParameter(CPPPMLInputStream* input) {
  PPWChar unit;
  if (int32_t err = ReadTagChar(input, &unit)) return err;
  if (unit != '=') {
    // The unit is not part of the parameter, so it stays out of chars; HandleError puts it after
    // the marked text.
    fParameter.breakChar = unit;
    fParameter.hasBreakChar = true;
    return kPMLErrBadParameter;
  }
  fParameter.sawEquals = true;
  if (int32_t err = ReadTagChar(input, &unit)) return err;
  if (unit != '"') {
    fParameter.breakChar = unit;
    fParameter.hasBreakChar = true;
    return kPMLErrBadParameter;
  }
  fParameter.sawOpeningQuote = true;
  // A quote cannot be escaped and the length has no limit here; without a closing quote this reads
  // to the end of input and gives a truncated tag.
  for (;;) {
    if (int32_t err = ReadTagChar(input, &unit)) return err;
    if (unit == '"') break;
    KeepParameterChar(unit);
  }
  fParameter.sawClosingQuote = true;
  return kPPNoError;
}

int32_t CPPPMLParser::HandleKeyword(const Keyword* keyword) {
  if (fState.flags & kPMLInvisible) {
    // Only \v is obeyed in hidden text; ParseStream has already flushed the hidden run by the time
    // the bit is cleared.
    if (keyword->type == kPMLToggle && keyword->flags == kPMLInvisible) {
      fState.flags &= ~uint32_t(kPMLInvisible);
      fStateChanged = true;
      return kPPNoError;
    }
    // Hidden text keeps its tags as written.
    if (int32_t err = PutChar('\\')) return err;
    for (uint32_t i = 0; i < keyword->nameLength; ++i)
      if (int32_t err = PutChar(keyword->name[i])) return err;
    // Character codes and doubled backslashes pass quietly; other tags are kept as well but draw a
    // warning.
    if (keyword->name[0] != 'a' && keyword->name[0] != '\\') {
      CPPString message("Illegal tag in invisible text: \\");
      message.Append(keyword->name, keyword->nameLength);
      Warning(kPMLErrIllegalInvisibleTag, message);
    }
    return kPPNoError;
  }
  switch (keyword->type) {
    case kPMLToggle:
      // The parameter is taken only when the tag opens, matching ParseParameter, which reads none
      // at the close. Longer text is cut to kMaxParameter units.
      if (keyword->parameterKind != kPMLNoParameter && !(fState.flags & keyword->flags)) {
        uint32_t n = uint32_t(std::min<size_t>(fParameter.chars.GetChunkCount(), CPPPMLState::kMaxParameter));
        std::copy_n(fParameter.Units(), n,
                    fState.parameter);
        fState.parameterLength = n;
      }
      fState.flags ^= keyword->flags;
      fStateChanged = true;
      return kPPNoError;
    case kPMLSelect: {
      int32_t* field = keyword->flags == 0   ? &fState.font
                       : keyword->flags == 1 ? &fState.alignment
                       : keyword->flags == 2 ? &fState.chapterLevel
                                             : nullptr;
      if (!field) return kPPNoError;
      // Repeating a select leaves its value again: \c sets alignment 1 and a second \c goes to
      // alternateValue, while \r after \c goes straight to 2.
      int32_t next = *field == keyword->value ? keyword->alternateValue : keyword->value;
      if (next != *field) {
        *field = next;
        fStateChanged = true;
      }
      return kPPNoError;
    }
    case kPMLLiteral:
      return PutChar(keyword->value);
    case kPMLCharCode:
      // The mask keeps the index within the range of one byte: \a300 looks up 300 - 256 = 44.
      return PutChar(kPPLatin1ToUTF16[fParameter.value & 0xFF]);
    case kPMLUnicode:
      // Going through PutChar means that \U2028 ends the paragraph and \U0000 adds nothing.
      return PutChar(PPWChar(fParameter.value));
    case kPMLObject: {
      // Coming from ParseStream the buffer is already empty, so this only reports the state in
      // which the object stands.
      if (int32_t err = Flush()) return err;
      return ObjectAdded(keyword->value, fParameter.value,
                         fParameter.Units(),
                         fParameter.Count());
    }
    default:
      return kPPNoError;
  }
}

int32_t CPPPMLParser::HandleError(int32_t code, const PPWChar* tag, uint32_t tagLength) {
  CPPString text;
  // The tag is rebuilt as far as it was read, using the marks ParseTextParameter left: \w="abc%"
  // comes back whole, because both quotes were seen before the digits were checked.
  text.Append(PPWChar('\\'));
  text.Append(tag, tagLength);
  if (fParameter.sawEquals) text.Append(PPWChar('='));
  if (fParameter.sawOpeningQuote) text.Append(PPWChar('"'));
  text.Append(fParameter.Units(),
              fParameter.Count());
  if (fParameter.sawClosingQuote) text.Append(PPWChar('"'));

  // Text before the tag must go out without kPMLTagError; the second flush sends the tag's own
  // text while the bit is still set.
  Flush();
  fState.flags |= kPMLTagError;
  fStateChanged = true;
  for (uint32_t i = 0; i < text.GetLength(); ++i) PutChar(text[i]);
  Flush();
  fState.flags &= ~uint32_t(kPMLTagError);
  fStateChanged = true;
  if (fParameter.hasBreakChar) PutChar(fParameter.breakChar);

  const char* prefix = code == kPMLErrTruncatedTag      ? "Truncated tag: "
                       : code == kPMLErrUnrecognizedTag ? "Unrecognized tag: "
                       : code == kPMLErrBadParameter    ? "Badly formatted parameter: "
                                                        : "Unknown error: ";
  CPPString message(prefix);
  // A quoted parameter can span several lines, so separators become spaces to keep the message on
  // one.
  for (uint32_t i = 0; i < text.GetLength(); ++i) message.Append(text[i] == kPPLineSeparator ? PPWChar(' ') : text[i]);
  Error(code, message);
  // Malformed markup has been reported and parsing goes on; an error from elsewhere, such as
  // ObjectAdded, is returned and ends the parse.
  if (code == kPMLErrTruncatedTag || code == kPMLErrUnrecognizedTag || code == kPMLErrBadParameter) return kPPNoError;
  return code;
}
