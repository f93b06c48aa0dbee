// Text sources: they read a book file and hand out its characters, book
// data, contents, pictures, footnotes, sidebars and index.
#pragma once

#include "styledtext/CPPPMX.h"

class CFile;
class CPPImage;

enum PPLanguage : int32_t { kPPLanguagePML = 1, kPPLanguageText = 2 };

class CPPExtractor {
 public:
  // The source for a file, chosen by its name's ending; null for any other
  // file. The source keeps a copy of the file object.
  static CPPExtractor* Create(const CFile* file);
  static CPPExtractor* CreateFromPDB(const CFile* file);

  virtual ~CPPExtractor() = default;
  virtual CFile* GetFileNoCopy() = 0;
  virtual int32_t GetState() = 0;
  virtual uint32_t GetID() { return 0; }
  virtual uint32_t GetCharCount() = 0;
  virtual void DumpPML() {}
  virtual bool DumpPML(const char*) { return false; }
  virtual int32_t GetLanguage() = 0;
  virtual CPPImage* GetImage(uint32_t) { return nullptr; }
  virtual void InitializeInfo(CPPPMX::Info* info) { info->SetFilled(); }
  virtual void InitializeContents(CPPPMX::Contents* contents) { contents->SetFilled(); }
  // Offsets run from 0 to GetCharCount() - 1; others answer 0.
  virtual PPWChar GetChar(uint32_t offset) = 0;
  virtual void GetChars(uint32_t start, uint32_t end, PPWChar* out);
};

class CPPTextExtractor : public CPPExtractor {
 public:
  int32_t GetLanguage() override { return kPPLanguageText; }
  virtual CPPString* GetSidebar(uint32_t) { return nullptr; }
  virtual CPPString* GetFootnote(uint32_t) { return nullptr; }
};

class CPPPMLExtractor : public CPPExtractor {
 public:
  int32_t GetLanguage() override { return kPPLanguagePML; }
  virtual bool GetAnchorID(const CPPString& name, uint32_t* id) = 0;
  virtual bool GetSidebarID(const CPPString& name, uint32_t* id) = 0;
  virtual bool GetFootnoteID(const CPPString& name, uint32_t* id) = 0;
  virtual bool GetImageID(const CPPString& name, uint32_t* id) = 0;
  // New strings with the PML text, owned by the caller; null when unknown.
  virtual CPPString* GetSidebar(uint32_t id) = 0;
  virtual CPPString* GetFootnote(uint32_t id) = 0;
  virtual bool IsReference() = 0;
  virtual uint32_t GetIndexCount() = 0;
  virtual bool FindIndex(const CPPString& name, int32_t* index, int32_t low, int32_t high) = 0;
  virtual CPPString* GetIndexName(uint32_t index) = 0;
  virtual CPPString* GetIndexEntry(uint32_t index) = 0;
};
