#include "styledtext/extractors/CPPPDBPMLExtractor.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "files/CFile.h"
#include "image/CPPImage.h"

namespace {

constexpr uint8_t FoldLatin1(int c, bool keepLigatures) {
  if (c >= 'A' && c <= 'Z') return uint8_t(c + 32);
  if ((c >= 0xC0 && c <= 0xC5) || (c >= 0xE0 && c <= 0xE5)) return 'a';
  if (c == 0xC7 || c == 0xE7) return 'c';
  if ((c >= 0xC8 && c <= 0xCB) || (c >= 0xE8 && c <= 0xEB)) return 'e';
  if ((c >= 0xCC && c <= 0xCF) || (c >= 0xEC && c <= 0xEF)) return 'i';
  if (c == 0xD0 || c == 0xF0) return 'd';
  if (c == 0xD1 || c == 0xF1) return 'n';
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8 || (c >= 0xF2 && c <= 0xF6) || c == 0xF8) return 'o';
  if ((c >= 0xD9 && c <= 0xDC) || (c >= 0xF9 && c <= 0xFC)) return 'u';
  if (c == 0xDD || c == 0xFD || c == 0xFF || c == 0x9F) return 'y';
  if (c == 0x8A || c == 0x9A) return 's';
  if (keepLigatures) {
    if (c == 140) return 156;  // Œ sorts with œ
    if (c == 198) return 230;  // Æ sorts with æ
  } else {
    if (c == 140 || c == 156) return 'o';
    if (c == 198 || c == 230) return 'a';
    if (c == 223) return 's';
  }
  return uint8_t(c);
}

constexpr std::array<uint8_t, 256> MakeSortMap(bool keepLigatures) {
  std::array<uint8_t, 256> map{};
  for (int i = 0; i < 256; ++i) map[i] = FoldLatin1(i, keepLigatures);
  return map;
}

// Index names sort without regard to case or accents; the newer order also
// spells out ligatures and the trade mark sign.
constexpr auto sConstOldSortMap = MakeSortMap(false);
constexpr auto sConstNewSortMap = MakeSortMap(true);

std::string DictionaryProcessString(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    uint8_t m = sConstNewSortMap[c];
    if (m == ' ') continue;
    if (m == 153)
      out += "tm";
    else if (m == 140 || m == 156)
      out += "oe";
    else if (m == 198 || m == 230)
      out += "ae";
    else if (m == 223)
      out += "ss";
    else
      out += char(m);
  }
  return out;
}

int RefCompareV1(const std::string& a, const std::string& b) {
  auto skip = [](unsigned char c) { return c == ' ' || c == '-' || c == '\''; };
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && skip(a[i])) ++i;
    while (j < b.size() && skip(b[j])) ++j;
    if (i == a.size() || j == b.size()) return (i == a.size()) == (j == b.size()) ? 0 : (i == a.size() ? -1 : 1);
    uint8_t x = sConstOldSortMap[uint8_t(a[i++])], y = sConstOldSortMap[uint8_t(b[j++])];
    if (x != y) return x < y ? -1 : 1;
  }
}

int CompareMapped(const std::string& a, const std::string& b, uint8_t* firstDifferenceA, uint8_t* firstDifferenceB) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    if (i == a.size() || j == b.size()) return (i == a.size()) == (j == b.size()) ? 0 : (i == a.size() ? -1 : 1);
    uint8_t x = sConstNewSortMap[uint8_t(a[i++])], y = sConstNewSortMap[uint8_t(b[j++])];
    if (x != y) {
      *firstDifferenceA = x;
      *firstDifferenceB = y;
      return x < y ? -1 : 1;
    }
  }
}

int RefCompareV2(const std::string& a, const std::string& b) {
  uint8_t x = 0, y = 0;
  int order = CompareMapped(a, b, &x, &y);
  if (order == 0 || (x < 128 && y < 128)) return order;
  std::string pa = x >= 128 ? DictionaryProcessString(a) : a;
  std::string pb = y >= 128 ? DictionaryProcessString(b) : b;
  return CompareMapped(pa, pb, &x, &y);
}

std::string ToPalm(const CPPString& text) {
  char* bytes = text.GetCString(kPPEncodingDefault);
  std::string out = bytes ? bytes : "";
  PPFree(bytes);
  return out;
}

CPPString FromPalm(const char* bytes, size_t n) {
  CPPString text;
  text.Copy(bytes, uint32_t(n), kPPEncodingDefault);
  return text;
}

// A zero-terminated text from offset `at` of a record, cut at the record's end.
std::string TextAt(const CMemBuffer* record, size_t at) {
  if (!record || at >= record->GetLength()) return {};
  auto* p = reinterpret_cast<const char*>(record->GetBuffer() + at);
  return std::string(p, strnlen(p, record->GetLength() - at));
}

struct Released {
  CMemBuffer* buffer;
  ~Released() {
    if (buffer) buffer->Release();
  }
};

}  // namespace

// --- IDTable -----------------------------------------------------------------

CPPPDBPMLExtractor::IDTable::~IDTable() {
  for (size_t i = 0; i < fEntries.GetChunkCount(); ++i) delete static_cast<Entry*>(fEntries.GetChunkPtr(i))->name;
}

void CPPPDBPMLExtractor::IDTable::Add(const CPPString& name, uint32_t id) {
  Entry entry{new CPPString(name), id};
  if (!fEntries.AppendChunk(&entry)) delete entry.name;
}

void CPPPDBPMLExtractor::IDTable::Finish() {
  fEntries.SortChunks([](const void* a, const void* b) {
    return static_cast<const Entry*>(a)->name->Compare(*static_cast<const Entry*>(b)->name, false);
  });
  fFinished = true;
}

bool CPPPDBPMLExtractor::IDTable::Find(const CPPString& name, uint32_t* id) {
  if (!fFinished) return false;
  Entry key{const_cast<CPPString*>(&name), 0};
  auto* found = static_cast<Entry*>(fEntries.FindChunk(&key, [](const void* a, const void* b) {
    return static_cast<const Entry*>(a)->name->Compare(*static_cast<const Entry*>(b)->name, false);
  }));
  if (!found) return false;
  if (id) *id = found->id;
  return true;
}

// --- opening -----------------------------------------------------------------

CPPPDBPMLExtractor::CPPPDBPMLExtractor(const CFile& file)
    : fFile(new CFile(file)),
      fBook(nullptr),
      fReference(CPDBFile::GetDatabaseType(&file) == PPFourCC("PDct")) {
  fBook = new CPeanutFile(new CPDBFile(fFile));
  if (!fBook->IsComplete()) {
    fState = pmxStateIncompleteDownload;
  } else if (!fBook->IsHeaderValid() || !fBook->GetDatabase()->AreAllRecordsReadable()) {
    fState = pmxStateBadState;
  } else if (fBook->GetVersion() == CPeanutFile::kUnknownVersion || fBook->GetVersion() == 2 ||
             fBook->GetVersion() == 4) {
    // Versions 2 and 4 scramble their text in a way we do not read.
    fState = pmxStateNeedNewerReader;
  } else {
    BuildRecordTable();
  }
}

CPPPDBPMLExtractor::~CPPPDBPMLExtractor() {
  delete fBook;
  delete fFile;
}

uint32_t CPPPDBPMLExtractor::GetID() { return fBook->GetBookID(); }

bool CPPPDBPMLExtractor::ReadSizeRecord(std::vector<uint32_t>* starts) {
  CMemBuffer* record = fBook->GetSizeRecord(0);
  Released guard{record};
  const uint32_t n = fBook->GetNumTextRecords();
  if (!record || record->GetLength() < size_t(n) * 2) return false;
  const uint8_t* p = record->GetBuffer();
  // Lengths are little-endian unless one of them then reads as more than a record can hold.
  bool bigEndian = false;
  for (uint32_t i = 0; i < n && !bigEndian; ++i)
    if (uint32_t(p[2 * i] | (p[2 * i + 1] << 8)) > 0x2000) bigEndian = true;
  starts->assign(1, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t length = bigEndian ? PPReadBE16(p + 2 * i) : uint32_t(p[2 * i] | (p[2 * i + 1] << 8));
    starts->push_back(starts->back() + length);
  }
  return true;
}

void CPPPDBPMLExtractor::BuildRecordTable() {
  std::vector<uint32_t> starts;
  if (fBook->GetNumSizeRecords() == 0 || !ReadSizeRecord(&starts)) {
    // No usable size record: learn each record's length by expanding it.
    starts.assign(1, 0);
    CMemBuffer record(8192);
    for (uint32_t i = 0; i < fBook->GetNumTextRecords(); ++i) {
      if (fBook->GetTextRecord(&record, fBook->GetFirstTextRecordIndex() + i) != 0) {
        fState = pmxStateBadState;
        record.SetLength(0);
      }
      starts.push_back(starts.back() + uint32_t(record.GetLength()));
    }
  }
  fText.SetStarts(std::move(starts));
}

PPWChar CPPPDBPMLExtractor::GetChar(uint32_t offset) {
  PPWChar unit = 0;
  auto reader = [this](uint32_t i, CMemBuffer* bytes) {
    return fBook->GetTextRecord(bytes, fBook->GetFirstTextRecordIndex() + i);
  };
  if (!fText.GetChar(offset, reader, &unit) && offset < fText.GetCharCount()) fState = pmxStateBadState;
  return unit;
}

// --- book data and contents ---------------------------------------------------

void CPPPDBPMLExtractor::InitializeInfo(CPPPMX::Info* info) {
  auto set = [info](void (CPPPMX::Info::*setter)(const CPPString*), const char* value) {
    if (!value) return;
    CPPString text(value, kPPEncodingDefault);
    (info->*setter)(&text);
  };
  if (fState != pmxStateNeedNewerReader && fBook->IsHeaderValid()) {
    set(&CPPPMX::Info::SetTitle, fBook->GetTitle());
    set(&CPPPMX::Info::SetAuthor, fBook->GetAuthor());
    set(&CPPPMX::Info::SetCopyright, fBook->GetCopyright());
    set(&CPPPMX::Info::SetPublisher, fBook->GetPublisher());
    set(&CPPPMX::Info::SetISBN, fBook->GetISBN());
  }
  info->SetFilled();
}

void CPPPDBPMLExtractor::InitializeContents(CPPPMX::Contents* contents) {
  contents->SetFilled();
  if (fState != pmxStateOpen) return;
  const uint16_t version = fBook->GetVersion();
  CMemBuffer* smallPages = nullptr;
  CMemBuffer* largePages = nullptr;
  if (version <= 5) {
    smallPages = fBook->GetSmallPageRecord();
    largePages = fBook->GetLargePageRecord();
  }
  Released smallGuard{smallPages}, largeGuard{largePages};
  // A page entry: the text record it lies in and the offset inside that record.
  auto pageOffset = [this](const CMemBuffer* table, uint32_t page, uint32_t* offset) {
    constexpr uint32_t kEntry = 12;
    if (!table || (uint64_t(page) + 1) * kEntry > table->GetLength()) return false;
    const uint8_t* entry = table->GetBuffer() + page * kEntry;
    uint32_t record = PPReadBE16(entry);
    const std::vector<uint32_t>& starts = fText.GetStarts();
    if (record < 1 || record >= starts.size()) return false;
    *offset = starts[record - 1] + PPReadBE16(entry + 2);
    return true;
  };
  for (uint32_t i = 0; i < fBook->GetNumChapterRecords(); ++i) {
    CMemBuffer* record = fBook->GetChapterRecord(i);
    Released guard{record};
    if (!record || record->GetLength() < 4) {
      fState = pmxStateBadState;
      return;
    }
    uint32_t offset = 0;
    std::string name;
    if (version <= 5) {
      // Old books keep their chapter names scrambled; they stay empty here.
      uint32_t smallOffset = 0, largeOffset = 0;
      bool a = pageOffset(smallPages, PPReadBE16(record->GetBuffer()), &smallOffset);
      bool b = pageOffset(largePages, PPReadBE16(record->GetBuffer() + 2), &largeOffset);
      if (!a && !b) {
        fState = pmxStateBadState;
        return;
      }
      offset = std::max(a ? smallOffset : 0, b ? largeOffset : 0);
    } else {
      offset = PPReadBE32(record->GetBuffer());
      name = TextAt(record, 4);
    }
    if (offset + 1 < GetCharCount() && GetChar(offset) == '\\' && GetChar(offset + 1) == 'x') offset += 2;
    size_t blanks = 0;
    while (blanks < name.size() && name[blanks] == ' ') ++blanks;
    CPPString title = FromPalm(name.data() + blanks, name.size() - blanks);
    contents->AddChapter(title, int32_t(blanks), -int32_t(offset));
  }
}

// --- ids ----------------------------------------------------------------------

bool CPPPDBPMLExtractor::GetAnchorID(const CPPString& name, uint32_t* id) {
  if (!fAnchors.IsFinished()) {
    if (fBook->GetVersion() != 1) {
      for (uint32_t i = 0; i < fBook->GetNumLinkRecords(); ++i) {
        CMemBuffer* record = fBook->GetLinkRecord(i);
        Released guard{record};
        if (!record || record->GetLength() < 4) continue;
        std::string anchor = TextAt(record, 4);
        fAnchors.Add(FromPalm(anchor.data(), anchor.size()), PPReadBE32(record->GetBuffer()));
      }
    }
    fAnchors.Finish();
  }
  return fAnchors.Find(name, id);
}

bool CPPPDBPMLExtractor::GetImageID(const CPPString& name, uint32_t* id) {
  if (!fImages.IsFinished()) {
    uint32_t cursor = 0, imageID = 0;
    CMemBuffer imageName(64);
    while (fBook->NextImageInfo(&cursor, &imageName, &imageID))
      fImages.Add(FromPalm(reinterpret_cast<const char*>(imageName.GetBuffer()), imageName.GetLength()), imageID);
    fImages.Finish();
  }
  return fImages.Find(name, id);
}

bool CPPPDBPMLExtractor::GetSidebarID(const CPPString& name, uint32_t* id) {
  return fBook->GetSidebarID(ToPalm(name).c_str(), id);
}

bool CPPPDBPMLExtractor::GetFootnoteID(const CPPString& name, uint32_t* id) {
  return fBook->GetFootnoteID(ToPalm(name).c_str(), id);
}

namespace {
CPPString* BodyToString(const CMemBuffer& body) {
  size_t n = body.GetLength();
  if (n && body.GetBuffer()[n - 1] == 0) --n;
  auto* text = new CPPString();
  text->Copy(reinterpret_cast<const char*>(body.GetBuffer()), uint32_t(n), kPPEncodingDefault);
  return text;
}
}  // namespace

CPPString* CPPPDBPMLExtractor::GetSidebar(uint32_t id) {
  CMemBuffer body(1024);
  return fBook->GetSidebar(id, &body) == 0 ? BodyToString(body) : nullptr;
}

CPPString* CPPPDBPMLExtractor::GetFootnote(uint32_t id) {
  CMemBuffer body(1024);
  return fBook->GetFootnote(id, &body) == 0 ? BodyToString(body) : nullptr;
}

CPPImage* CPPPDBPMLExtractor::GetImage(uint32_t id) {
  CMemBuffer data(8192);
  if (fBook->GetImage(id, &data) != 0) return nullptr;
  return CPPImage::CreateFromData(data.GetBuffer(), data.GetLength());
}

// --- index --------------------------------------------------------------------

void CPPPDBPMLExtractor::BuildIndexTable() {
  fIndexBuilt = true;
  fIndexTable.clear();
  fIndexCount = 0;
  for (uint32_t i = 0; i < fBook->GetNumIndexRecords(); ++i) {
    CMemBuffer* record = fBook->GetIndexRecord(i);
    Released guard{record};
    if (!record) {
      fState = pmxStateBadState;
      break;
    }
    // Entries: a 4-byte header (the entry's character offset) and a zero-terminated name.
    size_t at = 0;
    const size_t length = record->GetLength();
    while (at + 4 < length) {
      size_t n = strnlen(reinterpret_cast<const char*>(record->GetBuffer() + at + 4), length - at - 4);
      if (at + 4 + n >= length) break;
      ++fIndexCount;
      at += 4 + n + 1;
    }
    fIndexTable.push_back(fIndexCount);
  }
}

uint32_t CPPPDBPMLExtractor::GetIndexCount() {
  if (!fIndexBuilt) BuildIndexTable();
  return fIndexCount;
}

bool CPPPDBPMLExtractor::GetIndexRecordEntry(uint32_t index, uint32_t* value, CMemBuffer* name) {
  if (index >= GetIndexCount()) return false;
  auto it = std::upper_bound(fIndexTable.begin(), fIndexTable.end(), index);
  uint32_t recordIndex = uint32_t(it - fIndexTable.begin());
  uint32_t first = recordIndex ? fIndexTable[recordIndex - 1] : 0;
  CMemBuffer* record = fBook->GetIndexRecord(recordIndex);
  Released guard{record};
  if (!record) {
    fState = pmxStateBadState;
    return false;
  }
  size_t at = 0;
  const size_t length = record->GetLength();
  for (uint32_t k = first; at + 4 < length; ++k) {
    auto* text = reinterpret_cast<const char*>(record->GetBuffer() + at + 4);
    size_t n = strnlen(text, length - at - 4);
    if (at + 4 + n >= length) break;
    if (k == index) {
      if (value) *value = PPReadBE32(record->GetBuffer() + at);
      name->SetLength(0);
      return name->Append(text, n);
    }
    at += 4 + n + 1;
  }
  return false;
}

CPPString* CPPPDBPMLExtractor::GetIndexName(uint32_t index) {
  CMemBuffer name(64);
  if (!GetIndexRecordEntry(index, nullptr, &name)) return nullptr;
  return new CPPString(FromPalm(reinterpret_cast<const char*>(name.GetBuffer()), name.GetLength()));
}

CPPString* CPPPDBPMLExtractor::GetIndexEntry(uint32_t index) {
  // An entry's text: the book's PML from its offset to the end of that line.
  CMemBuffer name(64);
  uint32_t offset = 0;
  if (!GetIndexRecordEntry(index, &offset, &name)) return nullptr;
  auto* text = new CPPString();
  for (uint32_t i = offset; i < GetCharCount() && text->GetLength() < 4096; ++i) {
    PPWChar unit = GetChar(i);
    if (unit == '\r' || unit == '\n') break;
    text->Append(unit);
  }
  return text;
}

bool CPPPDBPMLExtractor::FindIndex(const CPPString& name, int32_t* index, int32_t low, int32_t high) {
  if (index) *index = -1;
  const int32_t count = int32_t(std::min<uint32_t>(GetIndexCount(), INT32_MAX));
  if (count == 0) return false;
  CPPString frontMatter("(Front matter)");
  if (name.Compare(frontMatter, false) == 0) {
    std::unique_ptr<CPPString> first(GetIndexName(0));
    if (first && first->Compare(frontMatter, false) == 0) {
      if (index) *index = 0;
      return true;
    }
  }
  if (low < 0) low = 0;
  if (high <= low || high > count) high = count;
  const std::string key = ToPalm(name);
  const bool newer = fBook->IsNewReference();
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    std::unique_ptr<CPPString> entry(GetIndexName(uint32_t(mid)));
    if (!entry) return false;
    const std::string other = ToPalm(*entry);
    int order = newer ? RefCompareV2(key, other) : RefCompareV1(key, other);
    if (order == 0) {
      if (index) *index = mid;
      return true;
    }
    if (order < 0)
      high = mid;
    else
      low = mid + 1;
  }
  if (index) *index = low;
  return false;
}

// --- the PML dump ---------------------------------------------------------------

bool CPPPDBPMLExtractor::IsSafeFileName(const char* name, size_t length) {
  if (!name || length == 0 || length > 255) return false;
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == '/' || name[i] == 0) return false;
  return true;
}

int32_t CPPPDBPMLExtractor::WriteDump(CFile* out, const char* imageFolder) {
  int32_t err = kPPNoError;
  CMemBuffer record(8192);
  for (uint32_t i = 0; i < fBook->GetNumTextRecords() && !err; ++i) {
    err = fBook->GetTextRecord(&record, fBook->GetFirstTextRecordIndex() + i);
    if (!err) err = out->Write(record.GetBuffer(), uint32_t(record.GetLength()));
  }
  // Footnotes go out in the same block form as sidebars, after them.
  CMemBuffer id(64), body(4096);
  for (int kind = 0; kind < 2 && !err; ++kind) {
    for (uint32_t i = 0; !err; ++i) {
      bool found = kind == 0 ? fBook->GetSidebarByIndex(i, &id, &body) : fBook->GetFootnoteByIndex(i, &id, &body);
      if (!found) break;
      size_t bodyLength = body.GetLength();
      if (bodyLength && body.GetBuffer()[bodyLength - 1] == 0) --bodyLength;
      err = out->Write("\n<sidebar id=\"");
      if (!err) err = out->Write(id.GetBuffer(), uint32_t(id.GetLength()));
      if (!err) err = out->Write("\">\n");
      if (!err) err = out->Write(body.GetBuffer(), uint32_t(bodyLength));
      if (!err) err = out->Write("</sidebar>\n");
    }
  }
  if (!err) err = out->Close();
  if (err || fBook->GetNumImageRecords() == 0) return err;

  CFile folder(imageFolder);
  if (!folder.IsFolder() && (err = folder.CreateFolder())) return err;
  CMemBuffer imageName(64);
  for (uint32_t i = 0; i < fBook->GetNumImageRecords(); ++i) {
    CMemBuffer* imageRecord = fBook->GetImageRecord(i);
    Released guard{imageRecord};
    std::string name = TextAt(imageRecord, CPeanutFile::kImageNameOffset);
    if (name.size() > CPeanutFile::kImageNameLength) name.resize(CPeanutFile::kImageNameLength);
    if (!IsSafeFileName(name.data(), name.size())) {
      std::fprintf(stderr, "eReader: image %u has a name that cannot be a file name; skipped\n", i);
      continue;
    }
    uint32_t imageID = 0;
    CPPImage* image = GetImageID(FromPalm(name.data(), name.size()), &imageID) ? GetImage(imageID) : nullptr;
    if (!image) {
      std::fprintf(stderr, "eReader: image %u (%s) cannot be read; skipped\n", i, name.c_str());
      continue;
    }
    std::string path = std::string(imageFolder) + "/" + name;
    if (image->WritePNG(path.c_str()) != 0)
      std::fprintf(stderr, "eReader: image %u (%s) could not be written; skipped\n", i, name.c_str());
    image->Release();
  }
  return kPPNoError;
}

bool CPPPDBPMLExtractor::DumpPML(const char* folderPath) {
  if (!folderPath || fState == pmxStateNeedNewerReader || fState == pmxStateIncompleteDownload) return false;
  CFile folder(folderPath);
  if (!folder.IsFolder()) return false;
  CPPString fileName;
  fBook->GetDatabase()->GetFile()->GetName(&fileName);
  std::string base = ToPalm(fileName);
  base.resize(base.size() >= 4 ? base.size() - 4 : 0);
  if (!IsSafeFileName(base.c_str(), base.size())) return false;

  std::string folderText(folder.GetNativeRef());
  while (folderText.size() > 1 && folderText.back() == '/') folderText.pop_back();
  std::string pmlPath = folderText + "/" + base + ".pml";
  std::string imagePath = folderText + "/" + base + "_img";
  CFile out(pmlPath.c_str());
  int32_t err = out.CreateFile(PPFourCC("TEXT"), PPFourCC("CWIE"), true);
  if (!err) err = out.Open(kPPFileWrite);
  if (!err) err = out.SetEOF(0);
  if (!err) err = WriteDump(&out, imagePath.c_str());
  if (err) {
    out.Close();
    out.Remove();
    return false;
  }
  return true;
}
