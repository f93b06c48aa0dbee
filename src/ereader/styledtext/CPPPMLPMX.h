// A PML book parsed on demand, frame by frame, into text with style, ruler
// and link runs and embedded objects.
#pragma once

#include <map>
#include <vector>

#include "pml/CPPPMLParser.h"
#include "styledtext/CPPPMX.h"
#include "styledtext/PMXObject.h"
#include "types/CPPStream.h"

class CPPPMLExtractor;

// Answers are given in offsets into the parsed text, which differ from source offsets because tags
// take up source characters. Even simple lookups can parse more frames and so change the members,
// which is why they are not const.
class CPPPMLPMX : public CPPPMX {
 public:
  static constexpr uint32_t kFrameText = 2047;  // a frame ends at the first paragraph past this
  // Stands in the text for one embedded object, so that the object has an offset and a width of
  // one character.
  static constexpr PPWChar kObjectChar = 0xFFFC;

  explicit CPPPMLPMX(CPPPMLExtractor* extractor);  // takes the source
  ~CPPPMLPMX() override;

  bool GetParagraphFromOffset(uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart) override;
  bool GetStyleRunAtOffset(uint32_t offset, PMXTextStyle* style, uint32_t* runStart, uint32_t* runEnd) override;
  bool GetRulerRunAtOffset(uint32_t offset, PMXRuler* ruler, uint32_t* runStart, uint32_t* runEnd) override;
  bool GetLinkRunAtOffset(uint32_t offset, PMXLink* link, uint32_t* runStart, uint32_t* runEnd) override;
  CPPPMX* GetSidebar(const CPPString& name) override;
  CPPPMX* GetFootnote(const CPPString& name) override;
  bool IsReference() override;
  uint32_t GetIndexCount() override;
  bool FindIndex(const CPPString& name, int32_t* index, int32_t low, int32_t high) override;
  CPPString* GetIndexName(uint32_t index) override;
  CPPString* GetIndexEntry(uint32_t index) override;
  int32_t GetOffsetPercent(uint32_t offset) override;
  int32_t GetParsedOffset(uint32_t sourceOffset) override;
  CPPImage* GetCoverFromPMX(const CPPString* name) override;
  CPPImage* GetImageFromPMX(uint32_t id) override;

  // The book keeps ownership of the result. Null also comes back for soft hyphens and page breaks,
  // which are plain characters in the text with no object behind them.
  PMXObject* GetObjectAtOffset(uint32_t offset);
  // Counts the known frame starts, so it is 1 before anything has been parsed.
  uint32_t GetFrameCount() const { return uint32_t(fFrames.size()); }
  bool IsFullyParsed() const { return fDone; }
  void ParseAll();
  // This is the length so far; it is final only once IsFullyParsed() is true.
  uint32_t GetParsedLength() const { return uint32_t(fParsed.size()); }

 private:
  // A point where parsing can resume: the place in the source, the matching place in the text and
  // the style in effect there.
  struct Frame {
    uint32_t sourceOffset;
    uint32_t textOffset;
    uint32_t packedState;
  };
  // Reaches from its offset to that of the next run; index points into the matching list of
  // values.
  struct Run {
    uint32_t offset;
    uint32_t index;
  };

  // Characters of the source between two offsets as a byte stream in machine order.
  class Stream : public CPPStream {
   public:
    Stream(CPPExtractor* source, uint32_t start, uint32_t end) : fSource(source), fStart(start), fEnd(end) {}
    // Must run before the first Read: fPos is 0 until then, which is the start of the source and
    // not of the frame.
    int32_t Open() override {
      fPos = uint64_t(fStart) * 2;
      return kPPNoError;
    }
    int32_t Close() override { return kPPNoError; }
    bool AtEOF() override { return fPos >= uint64_t(fEnd) * 2; }
    int32_t Read(void* bytes, uint32_t n) override;
    int32_t Write(const void*, uint32_t) override { return kPPErrBadParam; }
    // Rounds down, so a character of which only one byte has been read does not count as passed.
    uint32_t GetCharOffset() const { return uint32_t(fPos / 2); }

   private:
    CPPExtractor* fSource;
    uint32_t fStart, fEnd;
    uint64_t fPos = 0;
  };

  class Parser : public CPPPMLParser {
   public:
    // Travels through ParseStream as if it were an error, so it must differ from every real result
    // code.
    static constexpr int32_t kFrameFull = 9001;
    // Taking the last flags from the starting state keeps a frame that begins inside a chapter
    // title or sidebar link from adding a second page break or mark.
    Parser(CPPPMLPMX* owner, const CPPPMLState& state) : CPPPMLParser(state), fOwner(owner), fLastFlags(state.flags) {}
    static PMXTextStyle StateToStyle(const CPPPMLState& state);
    static CPPString ParamToString(const CPPPMLState& state, bool dropHash);

   protected:
    void Warning(int32_t, const CPPString&) override {}
    void Error(int32_t, const CPPString&) override {}
    int32_t StateChanged(const CPPPMLState& state) override;
    int32_t CharactersAdded(const PPWChar* units, uint32_t count) override;
    int32_t ParagraphAdded() override;
    int32_t ObjectAdded(uint32_t kind, uint32_t value, const PPWChar* units, uint32_t count) override;

   private:
    bool Visible() const { return !(fState.flags & (kPMLInvisible | kPMLTagError)); }
    CPPPMLPMX* fOwner;
    uint32_t fLastFlags;
    // Starts at 0 for each frame, since Fill makes a new parser every time.
    uint32_t fFrameChars = 0;
  };

  bool Fill();
  bool EnsureParsed(uint32_t offset);
  void AppendChars(const PPWChar* units, uint32_t count, const CPPPMLState& state);
  void AppendObject(PPWChar unit, PMXObject* object, const CPPPMLState& state);
  void EndParagraph(const CPPPMLState& state);
  CPPPMX* MakeSubBook(CPPString* text);
  template <typename T>
  static void AddRun(std::vector<T>& values, std::vector<Run>& runs, const T& value, uint32_t offset);
  template <typename T>
  bool FindRun(const std::vector<T>& values, const std::vector<Run>& runs, uint32_t offset, T* value,
               uint32_t* runStart, uint32_t* runEnd);

  // The same object as the base class's extractor, which deletes it; deleting it here too would
  // free it twice.
  CPPPMLExtractor* fSource;
  std::vector<PPWChar> fParsed;
  // Sorted and never empty. The last entry is the start of the paragraph still open, and equals
  // the text length right after a break.
  std::vector<uint32_t> fParagraphStarts{0};
  std::vector<PMXTextStyle> fStyles;
  std::vector<Run> fStyleRuns;
  // A paragraph's ruler is the one in effect where its text begins: \c and \t
  // usually close again before the line ends.
  PMXRuler fParagraphRuler;
  bool fParagraphRulerSet = false;
  std::vector<PMXRuler> fRulers;
  std::vector<Run> fRulerRuns;
  std::vector<PMXLink> fLinks;
  std::vector<Run> fLinkRuns;
  std::map<uint32_t, PMXObject*> fObjects;
  // Both offsets rise from entry to entry, which the binary search in GetParsedOffset needs.
  std::vector<Frame> fFrames;
  bool fDone = false;
};
