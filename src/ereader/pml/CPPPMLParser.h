// The PML tokenizer: turns PML text into calls to a listener (its subclass):
// runs of characters, paragraph breaks, objects, state changes and problems.
#pragma once

#include "pml/CPPPMLInputStream.h"
#include "pml/CPPPMLState.h"
#include "types/CPPString.h"

// The values have gaps, so a new code needs a number that is not yet taken here.
enum PPPMLError : int32_t {
  kPMLErrTruncatedTag = 53,
  kPMLErrUnrecognizedTag = 120,
  kPMLErrIncompleteTag = 121,  // the tag read so far is the start of a longer keyword
  kPMLErrBadParameter = 123,
  kPMLErrIllegalInvisibleTag = 126,
};

enum PPPMLKeywordType : uint16_t {
  kPMLToggle = 0,
  kPMLSelect = 1,
  kPMLLiteral = 2,
  kPMLCharCode = 3,
  kPMLUnicode = 4,
  kPMLObject = 5,
};

enum PPPMLParameterKind : uint16_t {
  kPMLNoParameter = 0,
  kPMLThreeDigits = 1,
  kPMLFourHexDigits = 2,
  kPMLPercentage = 3,
  kPMLText = 4,
};

enum PPPMLObjectKind : uint16_t {
  kPMLSoftHyphen = 0,
  kPMLRule = 1,
  kPMLTab = 2,
  kPMLBookPlate = 3,
  // The three image kinds must stay consecutive: CPPPMLPMX subtracts kPMLImage to get the image
  // mode, so 4, 5 and 6 become 0, 1 and 2.
  kPMLImage = 4,
  kPMLImageZoom = 5,
  kPMLImageFit = 6,
  kPMLAnchor = 7,
  kPMLPageBreak = 8,
  // The five contents kinds take up 9 to 13, so the next free value for a new kind is 14.
  kPMLContents0 = 9,  // to kPMLContents0 + 4
};

class CPPPMLParser {
 public:
  struct Keyword {
    PPWChar name[16];
    uint16_t nameLength;
    uint16_t flags;  // the flag bits of a toggle, or the field a select sets
    uint16_t type;
    uint16_t parameterKind;
    uint16_t value;
    uint16_t alternateValue;
  };
  static const Keyword sPMLKeywords[];

  struct Parameter {
    uint32_t value = 0;
    // Units() reads this buffer as PPWChar and Count() returns its chunk count, so a chunk has to
    // be exactly one PPWChar.
    CMemBuffer chars{64, 2};
    bool sawEquals = false;
    bool sawOpeningQuote = false;
    bool sawClosingQuote = false;
    PPWChar breakChar = 0;
    bool hasBreakChar = false;
    void Reset();
    const PPWChar* Units() const { return reinterpret_cast<const PPWChar*>(chars.GetBuffer()); }
    uint32_t Count() const { return uint32_t(chars.GetChunkCount()); }
  };

  // A parser can start in the middle of a book: CPPPMLPMX passes the state that the previous frame
  // ended with, so open styles carry on.
  explicit CPPPMLParser(const CPPPMLState& initial = CPPPMLState());
  virtual ~CPPPMLParser() = default;

  int32_t ParseStream(CPPPMLInputStream* input);
  int32_t PutChar(PPWChar unit);
  int32_t Flush();

  static int32_t LookupKeyword(const PPWChar* tag, uint32_t tagLength, const Keyword** keyword,
                               const Keyword* table = sPMLKeywords);
  static bool TagsMatch(const PPWChar* tag, uint32_t length, const PPWChar* name, uint32_t nameLength);

  // Read after ParseStream, this is the state at the point where parsing stopped, which CPPPMLPMX
  // packs as the start of its next frame.
  const CPPPMLState& GetState() const { return fState; }

 protected:
  virtual void Warning(int32_t code, const CPPString& message) = 0;
  virtual void Error(int32_t code, const CPPString& message) = 0;
  // The listener calls that return a code can use it to end the parse: ParagraphAdded in CPPPMLPMX
  // returns kFrameFull, and Fill looks for that same value as the result of ParseStream.
  virtual int32_t StateChanged(const CPPPMLState& state) = 0;
  virtual int32_t CharactersAdded(const PPWChar* units, uint32_t count) = 0;
  virtual int32_t ParagraphAdded() = 0;
  virtual int32_t ObjectAdded(uint32_t kind, uint32_t value, const PPWChar* units, uint32_t count) = 0;

  // CharactersAdded, ParagraphAdded and ObjectAdded get no state argument, so subclasses read the
  // current style here. It must therefore match the text being reported at the time of the call.
  CPPPMLState fState;

 private:
  static constexpr uint32_t kBufferSize = 1024;

  int32_t ParsePMLTag(CPPPMLInputStream* input);
  int32_t ParseParameter(CPPPMLInputStream* input, const Keyword* keyword);
  int32_t ParseTextParameter(CPPPMLInputStream* input);
  int32_t HandleKeyword(const Keyword* keyword);
  int32_t HandleError(int32_t code, const PPWChar* tag, uint32_t tagLength);
  int32_t ReadTagChar(CPPPMLInputStream* input, PPWChar* unit);
  void KeepParameterChar(PPWChar unit);

  bool fStateChanged = false;
  PPWChar fBuffer[kBufferSize];
  uint32_t fBufferCount = 0;
  Parameter fParameter;
};
