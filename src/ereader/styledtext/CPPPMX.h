// A book as the styled-text model sees it: the source of its characters,
// its book data and contents, and (in the subclasses) the text parsed into
// paragraphs with style, ruler and link runs and embedded objects.
#pragma once

#include <vector>

#include "styledtext/PMXTypes.h"
#include "types/CMemBuffer.h"
#include "types/CPPString.h"

class CPPExtractor;
class CPPImage;

enum PMXState : int32_t {
  pmxStateOpen = 0,
  pmxStateNeedNewerReader = 3,
  pmxStateBadState = 11,
  pmxStateIncompleteDownload = 16,
};

class CPPPMX {
 public:
  class Info {
   public:
    explicit Info(CPPPMX* owner) : fOwner(owner) {}
    virtual ~Info() = default;
    void SetTitle(const CPPString* text) { Set(&fTitle, text); }
    void SetAuthor(const CPPString* text) { Set(&fAuthor, text); }
    void SetCopyright(const CPPString* text) { Set(&fCopyright, text); }
    void SetPublisher(const CPPString* text) { Set(&fPublisher, text); }
    void SetISBN(const CPPString* text) { Set(&fISBN, text); }
    // Palm Latin-1, borrowed until the title is converted again.
    const char* GetTitle() { return fTitle.GetCStringNoCopy(kPPEncodingDefault); }
    // Palm Latin-1 in a new block; the caller frees it with PPFree.
    char* GetAuthor() const { return fAuthor.GetCString(kPPEncodingDefault); }
    const CPPString& Title() const { return fTitle; }
    const CPPString& Author() const { return fAuthor; }
    const CPPString& Copyright() const { return fCopyright; }
    const CPPString& Publisher() const { return fPublisher; }
    const CPPString& ISBN() const { return fISBN; }
    bool IsFilled() const { return fFilled; }
    void SetFilled() { fFilled = true; }

   private:
    static void Set(CPPString* field, const CPPString* text) {
      if (text)
        field->Copy(*text);
      else
        field->Clear();
    }
    CPPPMX* fOwner;
    CPPString fTitle, fAuthor, fCopyright, fPublisher, fISBN;
    bool fFilled = false;
  };

  class Contents {
   public:
    struct Chapter {
      CPPString* title;
      int32_t a;  // blanks removed from the front of the title
      int32_t b;  // the chapter's character offset, negated
    };
    explicit Contents(CPPPMX* owner) : fOwner(owner), fChapters(16 * sizeof(Chapter), sizeof(Chapter)) {}
    virtual ~Contents();
    void AddChapter(const CPPString& title, int32_t a, int32_t b);
    uint32_t GetCount() const { return uint32_t(fChapters.GetChunkCount()); }
    const Chapter* GetChapter(uint32_t i) const { return static_cast<const Chapter*>(fChapters.GetChunkPtr(i)); }
    bool IsFilled() const { return fFilled; }
    void SetFilled() { fFilled = true; }

   private:
    CPPPMX* fOwner;
    CMemBuffer fChapters;
    bool fFilled = false;
  };

  // The book at a path, or null when this library does not read it.
  static CPPPMX* Create(const char* path);
  // The book object for a source, which it takes; null for a source it cannot use.
  static CPPPMX* Create(CPPExtractor* extractor);

  virtual ~CPPPMX();
  CPPPMX(const CPPPMX&) = delete;
  CPPPMX& operator=(const CPPPMX&) = delete;

  virtual const CPPString* GetText(uint32_t start, uint32_t end);
  // The paragraph holding the offset (its text up to and with its break) and where it starts.
  virtual bool GetParagraphFromOffset(uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart) = 0;
  virtual bool GetStyleRunAtOffset(uint32_t offset, PMXTextStyle* style, uint32_t* runStart, uint32_t* runEnd) = 0;
  virtual bool GetRulerRunAtOffset(uint32_t offset, PMXRuler* ruler, uint32_t* runStart, uint32_t* runEnd) = 0;
  virtual bool GetLinkRunAtOffset(uint32_t offset, PMXLink* link, uint32_t* runStart, uint32_t* runEnd) = 0;
  virtual CPPImage* GetCover(const CPPString* name) { return GetCoverFromPMX(name); }
  virtual CPPImage* GetImage(uint32_t id) { return GetImageFromPMX(id); }
  virtual CPPPMX* GetSidebar(const CPPString& name) = 0;
  virtual CPPPMX* GetFootnote(const CPPString& name) = 0;
  virtual bool IsReference() = 0;
  virtual uint32_t GetIndexCount() = 0;
  virtual bool FindIndex(const CPPString& name, int32_t* index, int32_t low, int32_t high) = 0;
  virtual CPPString* GetIndexName(uint32_t index) = 0;
  virtual CPPString* GetIndexEntry(uint32_t index) = 0;
  virtual int32_t GetOffsetPercent(uint32_t offset) = 0;
  virtual int32_t GetParsedOffset(uint32_t sourceOffset) = 0;
  virtual CPPImage* GetCoverFromPMX(const CPPString* name) = 0;
  virtual CPPImage* GetImageFromPMX(uint32_t id) = 0;

  int32_t GetState() const;
  Info* GetInfo();
  Contents* GetContents();
  bool DumpPML(const char* folder);
  uint32_t GetID();
  CPPExtractor* GetExtractor() { return fExtractor; }

 protected:
  explicit CPPPMX(CPPExtractor* extractor);

  // The paragraph holding the offset in the parsed text, given where each paragraph starts;
  // the text must have been parsed past the paragraph's end.
  static void CopyParagraph(const std::vector<PPWChar>& parsed, const std::vector<uint32_t>& starts,
                            uint32_t offset, CPPString* paragraph, uint32_t* paragraphStart);

  CPPExtractor* fExtractor;
  Info fInfo;
  Contents fContents;
  CPPString fText;
  uint32_t fID = 0;
};
