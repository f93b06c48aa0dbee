// eReader books: PML text in Palm Latin-1, with pictures, footnotes,
// sidebars, anchors, contents and (for reference books) an index.
#pragma once

#include "files/CPeanutFile.h"
#include "styledtext/CPPExtractor.h"
#include "styledtext/extractors/CRecordTextCache.h"

class CPPPDBPMLExtractor : public CPPPMLExtractor {
 public:
  // Names with ids, looked up without regard to case once finished.
  class IDTable {
   public:
    IDTable() : fEntries(16 * sizeof(Entry), sizeof(Entry)) {}
    virtual ~IDTable();
    IDTable(const IDTable&) = delete;
    IDTable& operator=(const IDTable&) = delete;
    void Add(const CPPString& name, uint32_t id);
    void Finish();
    bool Find(const CPPString& name, uint32_t* id);
    bool IsFinished() const { return fFinished; }

   private:
    struct Entry {
      CPPString* name;
      uint32_t id;
    };
    bool fFinished = false;
    CMemBuffer fEntries;
  };

  explicit CPPPDBPMLExtractor(const CFile& file);
  ~CPPPDBPMLExtractor() override;

  CFile* GetFileNoCopy() override { return fFile; }
  int32_t GetState() override { return fState; }
  uint32_t GetID() override;
  uint32_t GetCharCount() override { return fText.GetCharCount(); }
  bool DumpPML(const char* folder) override;
  CPPImage* GetImage(uint32_t id) override;
  void InitializeInfo(CPPPMX::Info* info) override;
  void InitializeContents(CPPPMX::Contents* contents) override;
  PPWChar GetChar(uint32_t offset) override;

  bool GetAnchorID(const CPPString& name, uint32_t* id) override;
  bool GetSidebarID(const CPPString& name, uint32_t* id) override;
  bool GetFootnoteID(const CPPString& name, uint32_t* id) override;
  bool GetImageID(const CPPString& name, uint32_t* id) override;
  CPPString* GetSidebar(uint32_t id) override;
  CPPString* GetFootnote(uint32_t id) override;
  bool IsReference() override { return fReference; }
  uint32_t GetIndexCount() override;
  bool FindIndex(const CPPString& name, int32_t* index, int32_t low, int32_t high) override;
  CPPString* GetIndexName(uint32_t index) override;
  CPPString* GetIndexEntry(uint32_t index) override;

  CPeanutFile* GetBook() { return fBook; }
  // Whether a name from the book may become a file name in a folder of ours.
  static bool IsSafeFileName(const char* name, size_t length);

 private:
  void BuildRecordTable();
  bool ReadSizeRecord(std::vector<uint32_t>* starts);
  void BuildIndexTable();
  bool GetIndexRecordEntry(uint32_t index, uint32_t* value, CMemBuffer* name);
  int32_t WriteDump(CFile* out, const char* imageFolder);

  CFile* fFile;
  CPeanutFile* fBook;
  int32_t fState = pmxStateOpen;
  CRecordTextCache fText;
  IDTable fAnchors;
  IDTable fImages;
  bool fReference = false;
  bool fIndexBuilt = false;
  uint32_t fIndexCount = 0;
  std::vector<uint32_t> fIndexTable;  // running entry counts per index record
};
