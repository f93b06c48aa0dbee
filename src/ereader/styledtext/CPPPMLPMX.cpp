/*
 * Turns a PML source into plain text with style, ruler and link runs, parsing no further than a
 * question needs. Paragraph, run and object lookups go through EnsureParsed, which calls Fill
 * until the offset is covered or the source is used up. Fill parses one frame with a fresh Parser,
 * started from the source offset and packed state of the last entry in fFrames. The parser's
 * callbacks append to the shared text, runs and objects through AppendChars, AppendObject and
 * EndParagraph. Text is only ever added at the end, so an offset once given out keeps its meaning.
 */
#include "styledtext/CPPPMLPMX.h"

#include <algorithm>
#include <memory>

#include "image/CPPImage.h"
#include "styledtext/CPPExtractor.h"
#include "styledtext/extractors/CPPStringPMLExtractor.h"

CPPPMLPMX::CPPPMLPMX(CPPPMLExtractor* extractor) : CPPPMX(extractor), fSource(extractor) {
  // The first frame starts at offset 0 with the default state, so fFrames is never empty and
  // back() is valid in Fill.
  fFrames.push_back({0, 0, CPPPMLState().Pack()});
}

CPPPMLPMX::~CPPPMLPMX() {
  // The map owns its objects; the source is left to the base class destructor.
  for (auto& [offset, object] : fObjects) delete object;
}

// --- parsing -------------------------------------------------------------------

int32_t CPPPMLPMX::Stream::Read(void* bytes, uint32_t n) {
  auto* out = static_cast<uint8_t*>(bytes);
  for (uint32_t i = 0; i < n; ++i, ++fPos) {
    // fPos counts bytes and is 64 bits wide, because twice a 32-bit character offset can overflow
    // 32 bits. At the end of the source the bytes already copied stay in the buffer, but the call
    // still reports end of file.
    if (fPos >= uint64_t(fEnd) * 2) return kPPErrEndOfFile;
    PPWChar unit = fSource->GetChar(uint32_t(fPos / 2));
    uint8_t pair[2];
    __builtin_memcpy(pair, &unit, 2);
    // Reads may split a character: byte position 7 is the second byte in memory of character 3.
    out[i] = pair[fPos & 1];
  }
  return kPPNoError;
}

// Parses one frame. Each call that gets past the first check either sets fDone or adds a later
// frame, which is what lets the loops around Fill come to an end.
bool CPPPMLPMX::Fill() {
  if (fDone || !fSource) return false;
  const Frame frame = fFrames.back();
  const uint32_t end = fSource->GetCharCount();
  // The pointer is kept next to the input because the source offset reached is read from the
  // stream after the parse.
  auto* stream = new Stream(fSource, frame.sourceOffset, end);
  CPPPMLInputStream input;
  if (input.Initialize(stream, kPMLInputUTF16Native) != kPPNoError) {
    fDone = true;
    return false;
  }
  Parser parser(this, CPPPMLState::Unpack(frame.packedState));
  int32_t result = parser.ParseStream(&input);
  // Only a full frame of a source that is still open leads to another one; the end of the text, a
  // parse error or a closed source finishes the book.
  if (result == Parser::kFrameFull && fSource->GetState() == pmxStateOpen) {
    uint32_t next = stream->GetCharOffset();
    // A frame ends at a line end; the second half of a CR LF belongs to it too.
    if (next > 0 && next < end && fSource->GetChar(next - 1) == '\r' && fSource->GetChar(next) == '\n') ++next;
    // A frame that fills up exactly at the end of the source leaves nothing to parse, so no empty
    // frame is added.
    if (next >= end) {
      fDone = true;
    } else {
      fFrames.push_back({next, uint32_t(fParsed.size()), parser.GetState().Pack()});
    }
  } else {
    fDone = true;
  }
  // The last frame also answers true, since it may have added text; the next call then returns
  // false through fDone.
  return true;
}

void CPPPMLPMX::ParseAll() {
  while (Fill()) {
  }
}

// Returns false only when the source has been used up and the text still does not reach the
// offset.
bool CPPPMLPMX::EnsureParsed(uint32_t offset) {
  while (offset >= fParsed.size() && Fill()) {
  }
  return offset < fParsed.size();
}

// Starts a new run only when the value differs from that of the last run, which otherwise simply
// extends. Plain at 0, bold at 10 and plain at 15 store two values and the runs (0, 0), (10, 1),
// (15, 0). Calls must come with rising offsets, and a second value at the same offset replaces the
// first, so the offsets stay sorted for the binary search in FindRun.
template <typename T>
void CPPPMLPMX::AddRun(std::vector<T>& values, std::vector<Run>& runs, const T& value, uint32_t offset) {
  if (!runs.empty() && values[runs.back().index] == value) return;
  // Equal values are stored once and shared by their runs.
  auto it = std::find(values.begin(), values.end(), value);
  uint32_t index = uint32_t(it - values.begin());
  if (it == values.end()) values.push_back(value);
  if (!runs.empty() && runs.back().offset == offset)
    runs.back().index = index;
  else
    runs.push_back({offset, index});
}

void CPPPMLPMX::AppendChars(const PPWChar* units, uint32_t count, const CPPPMLState& state) {
  if (count == 0) return;
  // The runs start at the length before the new text, so this has to be taken, and the runs added,
  // before the insert below.
  const uint32_t offset = uint32_t(fParsed.size());
  if (!fParagraphRulerSet && units[0] != kPPLineSeparator) {
    fParagraphRuler.indent = (state.flags & kPMLIndent) ? 20 : 0;
    fParagraphRuler.alignment = state.alignment;
    fParagraphRulerSet = true;
  }
  AddRun(fStyles, fStyleRuns, Parser::StateToStyle(state), offset);
  PMXLink link;
  // When several link flags are set, the last match wins: footnote before sidebar before text
  // link.
  if (state.flags & kPMLLink) link.kind = kPMXTextLink;
  if (state.flags & kPMLSidebarLink) link.kind = kPMXSidebarLink;
  if (state.flags & kPMLFootnoteLink) link.kind = kPMXFootnoteLink;
  if (link.kind != kPMXNoLink) link.target = Parser::ParamToString(state, link.kind == kPMXTextLink);
  // Text outside a link adds an empty link value, which is what ends the preceding link run.
  AddRun(fLinks, fLinkRuns, link, offset);
  fParsed.insert(fParsed.end(), units, units + count);
}

void CPPPMLPMX::AppendObject(PPWChar unit, PMXObject* object, const CPPPMLState& state) {
  // The key is the offset the placeholder unit is about to take, so the object must be stored
  // before the unit is appended. From here on fObjects owns it.
  if (object) fObjects[uint32_t(fParsed.size())] = object;
  AppendChars(&unit, 1, state);
}

// Closes the open paragraph; the separator belongs to it. With "abc" as the first paragraph, the
// separator lands at 3, the ruler run starts at 0 and the next paragraph starts at 4. A paragraph
// without text has no ruler noted yet and takes the one in effect at its end.
void CPPPMLPMX::EndParagraph(const CPPPMLState& state) {
  PPWChar separator = kPPLineSeparator;
  AppendChars(&separator, 1, state);
  PMXRuler ruler;
  ruler.indent = (state.flags & kPMLIndent) ? 20 : 0;
  ruler.alignment = state.alignment;
  AddRun(fRulers, fRulerRuns, fParagraphRulerSet ? fParagraphRuler : ruler, fParagraphStarts.back());
  fParagraphRulerSet = false;
  fParagraphStarts.push_back(uint32_t(fParsed.size()));
}

PMXTextStyle CPPPMLPMX::Parser::StateToStyle(const CPPPMLState& state) {
  PMXTextStyle style;
  style.size = state.font == 2 ? 150 : 100;
  if (state.font == 3) style.style |= kPMXBold;
  if (state.flags & (kPMLLink | kPMLSidebarLink | kPMLFootnoteLink)) style.style |= kPMXLink;
  if (state.flags & kPMLBold) style.style |= kPMXBold;
  if (state.flags & kPMLItalic) style.style |= kPMXItalic;
  if (state.flags & kPMLUnderline) style.style |= kPMXUnderline;
  if (state.flags & kPMLStrike) style.style |= kPMXStrike;
  if (state.flags & kPMLStyleZ) style.style |= kPMXStyleZ;
  if (state.flags & kPMLSuperscript) style.style |= kPMXSuperscript;
  if (state.flags & kPMLSubscript) style.style |= kPMXSubscript;
  if (state.flags & kPMLSmallCaps) style.style |= kPMXSmallCaps;
  return style;
}

// Targets are lower-cased so that links differing only in case give the same name; with dropHash,
// "#Chap1" becomes "chap1". The local buffer relies on parameterLength staying within
// kMaxParameter.
CPPString CPPPMLPMX::Parser::ParamToString(const CPPPMLState& state, bool dropHash) {
  uint32_t start = dropHash && state.parameterLength && state.parameter[0] == '#' ? 1 : 0;
  CPPString text;
  text.Copy(state.parameter + start, state.parameterLength - start);
  PPWChar lower[CPPPMLState::kMaxParameter];
  CPPStringUtils::ToLower(text.GetWStringNoCopy(), lower, text.GetLength());
  text.Copy(lower, text.GetLength());
  return text;
}

int32_t CPPPMLPMX::Parser::StateChanged(const CPPPMLState& state) {
  const uint32_t turnedOn = state.flags & ~fLastFlags;
  // Updated before the visibility check, so a flag that goes on in hidden text does not count as
  // newly turned on when the text becomes visible again.
  fLastFlags = state.flags;
  if (!Visible()) return kPPNoError;
  // A chapter title starts a new page; a sidebar link shows the sidebar mark first.
  if (turnedOn & kPMLChapterTitle) fOwner->AppendObject(0x000C, nullptr, state);
  if (turnedOn & kPMLSidebarLink) {
    CPPImage* mark = CPPImage::CreateFromResourceID(10001);
    fOwner->AppendObject(kObjectChar, new CPPPMXImage(mark, kPMXImageNatural), state);
    // Gives up the reference obtained here, so the image object has to hold its own.
    if (mark) mark->Release();
  }
  return kPPNoError;
}

int32_t CPPPMLPMX::Parser::CharactersAdded(const PPWChar* units, uint32_t count) {
  if (!Visible()) return kPPNoError;
  fOwner->AppendChars(units, count, fState);
  fFrameChars += count;
  return kPPNoError;
}

int32_t CPPPMLPMX::Parser::ParagraphAdded() {
  // Unlike the other callbacks, this one tests only kPMLInvisible, so a break within the text of
  // an unreadable tag still ends the paragraph.
  if (fState.flags & kPMLInvisible) return kPPNoError;
  fOwner->EndParagraph(fState);
  // The limit is tested only here, so a frame always stops between paragraphs. 2047 characters and
  // their break count 2048, which is past kFrameText and stops the parse.
  if (++fFrameChars > kFrameText) return kFrameFull;
  return kPPNoError;
}

int32_t CPPPMLPMX::Parser::ObjectAdded(uint32_t kind, uint32_t value, const PPWChar* units, uint32_t count) {
  if (!Visible()) return kPPNoError;
  CPPString name;
  name.Copy(units, count);
  switch (kind) {
    case kPMLSoftHyphen:
      fOwner->AppendObject(0x00AD, nullptr, fState);
      break;
    case kPMLRule:
      fOwner->AppendObject(kObjectChar, new CPPPMXHorizontalRule(value), fState);
      break;
    case kPMLTab:
      fOwner->AppendObject(kObjectChar, new CPPPMXTab(value), fState);
      break;
    case kPMLBookPlate:
      fOwner->AppendObject(kObjectChar, new CPPPMXBookPlate(CPPString()), fState);
      break;
    case kPMLImage:
    case kPMLImageZoom:
    case kPMLImageFit: {
      uint32_t id = CPPPMXImage::kNoImage;
      // An unknown image still gets an object and its place in the text, marked with kNoImage.
      if (!fOwner->fSource->GetImageID(name, &id)) id = CPPPMXImage::kNoImage;
      fOwner->AppendObject(kObjectChar, new CPPPMXImage(fOwner, id, int32_t(kind - kPMLImage)), fState);
      break;
    }
    case kPMLPageBreak:
      fOwner->AppendObject(0x000C, nullptr, fState);
      break;
    default:  // anchors and contents entries take no room
      break;
  }
  // Anchors and contents entries count as well although they add no text, so this is a measure of
  // work and not the frame's exact length.
  fFrameChars += 1;
  return kPPNoError;
}

// --- answers by offset -----------------------------------------------------------

bool CPPPMLPMX::GetParagraphFromOffset(uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart) {
  if (!EnsureParsed(offset)) return false;
  // Make sure the paragraph's end has been parsed too.
  while (fParagraphStarts.back() <= offset && Fill()) {
  }
  // By now the next paragraph's start is known, or the source has ended and the text's end serves
  // instead.
  CopyParagraph(fParsed, fParagraphStarts, offset, paragraph, paragraphStart);
  return true;
}

// Finds the last run that starts at or before the offset. With runs at 0, 10 and 15, offset 12
// gives the run from 10 to 15. The last run ends at the length parsed so far, so its end can move
// when another frame is parsed.
template <typename T>
bool CPPPMLPMX::FindRun(const std::vector<T>& values, const std::vector<Run>& runs, uint32_t offset, T* value,
                        uint32_t* runStart, uint32_t* runEnd) {
  if (!EnsureParsed(offset) || runs.empty()) return false;
  auto it = std::upper_bound(runs.begin(), runs.end(), offset, [](uint32_t o, const Run& r) { return o < r.offset; });
  if (it == runs.begin()) return false;
  const Run& run = *(it - 1);
  if (value) *value = values[run.index];
  if (runStart) *runStart = run.offset;
  if (runEnd) *runEnd = it == runs.end() ? uint32_t(fParsed.size()) : it->offset;
  return true;
}

bool CPPPMLPMX::GetStyleRunAtOffset(uint32_t offset, PMXTextStyle* style, uint32_t* runStart, uint32_t* runEnd) {
  return FindRun(fStyles, fStyleRuns, offset, style, runStart, runEnd);
}

bool CPPPMLPMX::GetRulerRunAtOffset(uint32_t offset, PMXRuler* ruler, uint32_t* runStart, uint32_t* runEnd) {
  CPPString paragraph;
  // A ruler run is added only when its paragraph ends, so the whole paragraph must be parsed
  // first; otherwise the search could land on the preceding paragraph's ruler. The text itself is
  // not used.
  if (!GetParagraphFromOffset(offset, &paragraph, nullptr)) return false;
  return FindRun(fRulers, fRulerRuns, offset, ruler, runStart, runEnd);
}

bool CPPPMLPMX::GetLinkRunAtOffset(uint32_t offset, PMXLink* link, uint32_t* runStart, uint32_t* runEnd) {
  return FindRun(fLinks, fLinkRuns, offset, link, runStart, runEnd);
}

PMXObject* CPPPMLPMX::GetObjectAtOffset(uint32_t offset) {
  if (!EnsureParsed(offset)) return nullptr;
  auto it = fObjects.find(offset);
  return it == fObjects.end() ? nullptr : it->second;
}

// Offset 500 with 4000 source characters gives 12 while parsing is unfinished. The answer can
// change once the true length is known, and it is capped at 100.
int32_t CPPPMLPMX::GetOffsetPercent(uint32_t offset) {
  // Until the end is parsed, the source length stands in for the parsed one.
  uint64_t total = fDone ? fParsed.size() : std::max<uint64_t>(fSource ? fSource->GetCharCount() : 0, fParsed.size());
  if (total == 0) return 0;
  uint64_t percent = uint64_t(offset) * 100 / total;
  return int32_t(std::min<uint64_t>(percent, 100));
}

// The answer is the start of the frame that holds the source offset, not the exact character. With
// frames at source 0, 2100 and 4300 and text 0, 2060 and 4190, source offset 3000 gives 2060.
// Offsets outside the source give -1.
int32_t CPPPMLPMX::GetParsedOffset(uint32_t sourceOffset) {
  if (!fSource || sourceOffset >= fSource->GetCharCount()) return -1;
  // Parsing goes on until a frame starts past the offset, as only then is it certain which frame
  // holds it.
  while (!fDone && fFrames.back().sourceOffset <= sourceOffset && Fill()) {
  }
  auto it = std::upper_bound(fFrames.begin(), fFrames.end(), sourceOffset,
                             [](uint32_t o, const Frame& f) { return o < f.sourceOffset; });
  return int32_t((it - 1)->textOffset);
}

// --- book parts --------------------------------------------------------------------

CPPPMX* CPPPMLPMX::MakeSubBook(CPPString* text) {
  if (!text) return nullptr;
  // Takes over the string and frees it on return, so the new extractor must not depend on it
  // afterwards.
  std::unique_ptr<CPPString> owned(text);
  return new CPPPMLPMX(new CPPStringPMLExtractor(*text, fSource));
}

// The name is resolved to an id, and the id to PML text that becomes a book of its own. Each
// successful call creates a new one, which the caller must delete.
CPPPMX* CPPPMLPMX::GetSidebar(const CPPString& name) {
  uint32_t id = 0;
  if (!fSource || !fSource->GetSidebarID(name, &id)) return nullptr;
  return MakeSubBook(fSource->GetSidebar(id));
}

CPPPMX* CPPPMLPMX::GetFootnote(const CPPString& name) {
  uint32_t id = 0;
  if (!fSource || !fSource->GetFootnoteID(name, &id)) return nullptr;
  return MakeSubBook(fSource->GetFootnote(id));
}

bool CPPPMLPMX::IsReference() { return fSource && fSource->IsReference(); }
uint32_t CPPPMLPMX::GetIndexCount() { return fSource ? fSource->GetIndexCount() : 0; }

bool CPPPMLPMX::FindIndex(const CPPString& name, int32_t* index, int32_t low, int32_t high) {
  if (!fSource) {
    if (index) *index = -1;
    return false;
  }
  return fSource->FindIndex(name, index, low, high);
}

CPPString* CPPPMLPMX::GetIndexName(uint32_t index) { return fSource ? fSource->GetIndexName(index) : nullptr; }
CPPString* CPPPMLPMX::GetIndexEntry(uint32_t index) { return fSource ? fSource->GetIndexEntry(index) : nullptr; }

CPPImage* CPPPMLPMX::GetCoverFromPMX(const CPPString* name) {
  uint32_t id = 0;
  CPPString cover("cover.png");
  // Without a name, the picture called cover.png is looked up.
  if (!fSource || !fSource->GetImageID(name ? *name : cover, &id)) return nullptr;
  return fSource->GetImage(id);
}

CPPImage* CPPPMLPMX::GetImageFromPMX(uint32_t id) { return fSource ? fSource->GetImage(id) : nullptr; }
