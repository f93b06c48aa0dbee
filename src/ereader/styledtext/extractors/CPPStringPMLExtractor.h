// PML held in memory (a footnote or sidebar): its characters are the
// string's; everything else comes from the book's own source.
#pragma once

#include "styledtext/CPPExtractor.h"

// Lets a short piece of markup be read like a whole book while its links and pictures still
// resolve. Lookups are passed to fParent, and without a parent they answer false or null. The
// parent is not deleted here, so it must outlive this object.
class CPPStringPMLExtractor : public CPPPMLExtractor {
 public:
  CPPStringPMLExtractor(const CPPString& text, CPPPMLExtractor* parent);
  ~CPPStringPMLExtractor() override;

  CFile* GetFileNoCopy() override { return nullptr; }
  int32_t GetState() override { return fParent ? fParent->GetState() : pmxStateOpen; }
  uint32_t GetCharCount() override { return fCount; }
  CPPImage* GetImage(uint32_t id) override { return fParent ? fParent->GetImage(id) : nullptr; }
  PPWChar GetChar(uint32_t offset) override { return offset < fCount ? fChars[offset] : 0; }
  void GetChars(uint32_t start, uint32_t end, PPWChar* out) override;

  bool GetAnchorID(const CPPString& name, uint32_t* id) override { return fParent && fParent->GetAnchorID(name, id); }
  bool GetSidebarID(const CPPString& name, uint32_t* id) override { return fParent && fParent->GetSidebarID(name, id); }
  bool GetFootnoteID(const CPPString& name, uint32_t* id) override {
    return fParent && fParent->GetFootnoteID(name, id);
  }
  bool GetImageID(const CPPString& name, uint32_t* id) override { return fParent && fParent->GetImageID(name, id); }
  CPPString* GetSidebar(uint32_t id) override { return fParent ? fParent->GetSidebar(id) : nullptr; }
  CPPString* GetFootnote(uint32_t id) override { return fParent ? fParent->GetFootnote(id) : nullptr; }
  // The index stays with the book: this piece reports none, even when its parent is a reference
  // book.
  bool IsReference() override { return false; }
  uint32_t GetIndexCount() override { return 0; }
  bool FindIndex(const CPPString&, int32_t* index, int32_t, int32_t) override {
    // -1 tells the caller that no entry was found.
    if (index) *index = -1;
    return false;
  }
  CPPString* GetIndexName(uint32_t) override { return nullptr; }
  CPPString* GetIndexEntry(uint32_t) override { return nullptr; }

 private:
  // Owned here and released with PPFree in the destructor.
  PPWChar* fChars;
  // Must stay declared after fChars, because its initializer tests that pointer; null characters
  // give a count of 0, which keeps GetChar from touching them.
  uint32_t fCount;
  CPPPMLExtractor* fParent;
};
