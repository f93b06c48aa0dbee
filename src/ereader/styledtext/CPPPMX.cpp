/*
 * Opens a book file as the fitting kind of book and answers the questions that do not depend on
 * the kind. A path leads to an extractor, and the extractor's language decides which book class
 * wraps it and takes it over. Info, contents and ID are fetched from the extractor on first use
 * and then kept. GetText is built on the virtual GetParagraphFromOffset, so it works for each kind
 * of book.
 */
#include "styledtext/CPPPMX.h"

#include <algorithm>

#include "files/CFile.h"
#include "styledtext/CPPExtractor.h"
#include "styledtext/CPPPMLPMX.h"
#include "styledtext/CPPTextPMX.h"

// The list of starts must be sorted and begin with 0, so that a start at or before the offset
// exists. With starts 0, 4 and 9, offset 5 copies units 4 to 8 and reports 4.
void CPPPMX::CopyParagraph(const std::vector<PPWChar>& parsed, const std::vector<uint32_t>& starts,
                           uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart) {
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  uint32_t start = *(it - 1);
  uint32_t end = it == starts.end() ? uint32_t(parsed.size()) : *it;
  if (paragraph) paragraph->Copy(parsed.data() + start, end - start);
  if (paragraphStart) *paragraphStart = start;
}

CPPPMX::Contents::~Contents() {
  // Chapters hold plain pointers to their titles, so the list does not free them by itself.
  for (uint32_t i = 0; i < GetCount(); ++i) delete GetChapter(i)->title;
}

void CPPPMX::Contents::AddChapter(const CPPString& title, int32_t a, int32_t b) {
  Chapter chapter{new CPPString(title), a, b};
  // If the chapter could not be stored, nothing else would own the title.
  if (!fChapters.AppendChunk(&chapter)) delete chapter.title;
}

CPPPMX* CPPPMX::Create(const char* path) {
  if (!path) return nullptr;
  CFile file(path);
  if (!file.Exists()) return nullptr;
  CPPExtractor* extractor = CPPExtractor::Create(&file);
  if (!extractor) return nullptr;
  CPPPMX* book = Create(extractor);
  // A null book means the extractor was not taken over, so it is still this function's to delete.
  if (!book) delete extractor;
  return book;
}

CPPPMX* CPPPMX::Create(CPPExtractor* extractor) {
  if (!extractor) return nullptr;
  switch (extractor->GetLanguage()) {
    case kPPLanguagePML:
      return new CPPPMLPMX(static_cast<CPPPMLExtractor*>(extractor));
    case kPPLanguageText:
      return new CPPTextPMX(static_cast<CPPTextExtractor*>(extractor));
    default:
      return nullptr;
  }
}

CPPPMX::CPPPMX(CPPExtractor* extractor) : fExtractor(extractor), fInfo(this), fContents(this) {}

// Runs after the destructor of the derived book, which can therefore still use the source.
CPPPMX::~CPPPMX() { delete fExtractor; }

int32_t CPPPMX::GetState() const { return fExtractor ? fExtractor->GetState() : pmxStateBadState; }

CPPPMX::Info* CPPPMX::GetInfo() {
  if (!fInfo.IsFilled()) {
    if (fExtractor)
      fExtractor->InitializeInfo(&fInfo);
    // Set even without an extractor, so that the question is not asked again.
    fInfo.SetFilled();
  }
  return &fInfo;
}

CPPPMX::Contents* CPPPMX::GetContents() {
  if (!fContents.IsFilled()) {
    if (fExtractor) fExtractor->InitializeContents(&fContents);
    fContents.SetFilled();
  }
  return &fContents;
}

bool CPPPMX::DumpPML(const char* folder) { return fExtractor && fExtractor->DumpPML(folder); }

uint32_t CPPPMX::GetID() {
  // 0 means not known yet; a source without an ID of its own is identified by its character count.
  if (fID == 0 && fExtractor) {
    fID = fExtractor->GetID();
    if (fID == 0) fID = fExtractor->GetCharCount();
  }
  return fID;
}

// The result belongs to the book and is overwritten by the next call. With paragraphs starting at
// 0 and 4, the range 2 to 6 joins the last two units of the first and the first two of the second.
// Past the end of the text the result is shorter than asked for.
const CPPString* CPPPMX::GetText(uint32_t start, uint32_t end) {
  fText.Clear();
  CPPString paragraph;
  uint32_t offset = start;
  while (offset < end) {
    uint32_t paragraphStart = 0;
    if (!GetParagraphFromOffset(offset, &paragraph, &paragraphStart) || paragraph.GetLength() == 0) break;
    uint32_t from = offset - paragraphStart;
    // Together with the check for an empty paragraph, this makes sure that at least one unit is
    // taken per round, without which the loop would not end.
    if (from >= paragraph.GetLength()) break;
    uint32_t take = std::min(paragraph.GetLength() - from, end - offset);
    fText.Append(paragraph.GetWStringNoCopy() + from, take);
    offset += take;
  }
  return &fText;
}
