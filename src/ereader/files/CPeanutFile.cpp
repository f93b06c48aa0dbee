#include "files/CPeanutFile.h"

#include <cstring>
#include <strings.h>

CPeanutFile::CPeanutFile(CPDBFile* database) : fDatabase(database) {
  ReadHeader();
  if (fHeaderValid) ReadInfo();
}

CPeanutFile::~CPeanutFile() { delete fDatabase; }

void CPeanutFile::ReadHeader() {
  CMemBuffer record(128);
  if (!fDatabase || fDatabase->GetRecord(&record, 0) != 0 || record.GetLength() < 2) return;
  const uint8_t* h = record.GetBuffer();
  const size_t length = record.GetLength();
  const uint16_t version = PPReadBE16(h);
  auto u16 = [h](size_t at) { return uint32_t(PPReadBE16(h + at)); };

  uint32_t textField = 0;
  if (version == 10) {
    if (length < kHeaderLength10) return;
    fFlags = PPReadBE32(h + 4);
    textField = u16(12);
    fNumChapters = u16(14);
    fNumSmallPages = u16(16);
    fNumLargePages = u16(18);
    fNumImages = u16(20);
    fNumLinks = u16(22);
    fNumIndex = u16(26);
    fNumFootnotes = u16(28);
    fNumSidebars = u16(30);
    fFirstChapter = u16(32);
    fFirstSmallPage = u16(36);
    fFirstLargePage = u16(38);
    fFirstImage = u16(40);
    fFirstLink = u16(42);
    fFirstInfo = u16(44);
    fFirstIndex = u16(46);
    fFirstFootnote = u16(48);
    fFirstSidebar = u16(50);
    fFirstSize = u16(52);
    fNumSize = u16(54);
    fBookID = PPReadBE32(h + 60);
  } else if (version == 1 || version == 2 || version == 4) {
    if (length < (version == 4 ? kHeaderLength4 : kHeaderLength1)) return;
    textField = u16(8);
    fNumSmallPages = u16(10);
    fNumLargePages = u16(24);
    fNumChapters = u16(110);
    fFirstSmallPage = textField;
    fFirstLargePage = fFirstSmallPage + fNumSmallPages;
    fFirstChapter = fFirstLargePage + fNumLargePages;
    if (version == 4) {
      fNumImages = u16(116);
      fFlags = u16(118);
      fNumLinks = u16(120);
      fFirstImage = fFirstChapter + fNumChapters;
      fFirstLink = fFirstImage + fNumImages;
    }
  } else {
    // A layout we do not know: nothing in it can be trusted.
    fVersion = kUnknownVersion;
    fNumText = kUnknownVersion;
    fHeaderValid = true;
    return;
  }
  // The text records follow record 0 and must all be in the database.
  if (textField == 0 || textField > fDatabase->GetNumRecords()) return;
  fVersion = version;
  fNumText = textField - 1;
  fHeaderValid = true;
}

void CPeanutFile::ReadInfo() {
  fInfo.assign(5, std::string());
  fInfoPresent.assign(5, false);
  if (fVersion != 10 || fFirstInfo == 0) return;
  CMemBuffer* record = GetInfoRecord(0);
  if (!record) return;
  // Five zero-terminated texts: title, author, copyright, publisher, ISBN.
  const char* p = reinterpret_cast<const char*>(record->GetBuffer());
  size_t left = record->GetLength();
  for (int field = 0; field < 5 && left > 0; ++field) {
    size_t n = strnlen(p, left);
    fInfo[field].assign(p, n);
    fInfoPresent[field] = n > 0;
    if (n == left) break;
    p += n + 1;
    left -= n + 1;
  }
  record->Release();
}

const char* CPeanutFile::Info(int field) const {
  if (field < 0 || size_t(field) >= fInfo.size() || !fInfoPresent[field]) return nullptr;
  return fInfo[field].c_str();
}

const char* CPeanutFile::GetTitle() const {
  if (const char* title = Info(0)) return title;
  const char* name = fDatabase ? fDatabase->GetName() : nullptr;
  return name ? name : "";
}

CMemBuffer* CPeanutFile::GetInfoRecord(uint32_t index) {
  if (fFirstInfo == 0) return nullptr;
  return GetGroupRecord(fFirstInfo, index + 1, index);
}

CMemBuffer* CPeanutFile::GetGroupRecord(uint32_t first, uint32_t count, uint32_t index) {
  if (!fHeaderValid || index >= count || first == 0) return nullptr;
  auto* buffer = new CMemBuffer(256);
  if (fDatabase->GetRecord(buffer, first + index) != 0) {
    buffer->Release();
    return nullptr;
  }
  return buffer;
}

int32_t CPeanutFile::DecodeRecord(uint32_t record, CMemBuffer* buffer) {
  if (fVersion == 2 || fVersion == 4) {
    // These versions scramble every byte first, in a way we do not read;
    // expanding the bytes as they stand would only give garbage.
    return kPPErrBadData;
  }
  int32_t err = fDatabase->GetRecord(buffer, record);
  if (err) return err;
  if (fVersion <= 1) return kPPNoError;
  CMemBuffer* expanded = nullptr;
  if (IsZLibCompressed()) {
    // Records are at most 8192 bytes of stream; padding after the stream is ignored.
    if (!buffer->SetLength(8192, true)) return kPPErrNoMemory;
    expanded = fZLibUncompressor.Uncompress(buffer);
  } else {
    expanded = fDocUncompressor.Uncompress(buffer);
  }
  if (!expanded) {
    buffer->SetLength(0);
    return kPPErrBadData;
  }
  *buffer = *expanded;
  bool copied = buffer->GetLength() == expanded->GetLength();
  expanded->Release();
  return copied ? kPPNoError : kPPErrNoMemory;
}

int32_t CPeanutFile::GetTextRecord(CMemBuffer* buffer, uint32_t recordNumber) {
  if (!buffer) return kPPErrBadParam;
  if (!fHeaderValid || fVersion == kUnknownVersion || recordNumber < 1 || recordNumber > fNumText)
    return kPPErrBadRecord;
  for (CacheEntry& entry : fCache) {
    if (entry.used && entry.record == recordNumber) {
      *buffer = entry.bytes;
      return buffer->GetLength() == entry.bytes.GetLength() ? kPPNoError : kPPErrNoMemory;
    }
  }
  int32_t err = DecodeRecord(recordNumber, buffer);
  if (err) return err;
  CacheEntry& entry = fCache[fOlderCacheEntry];
  entry.bytes = *buffer;
  entry.record = recordNumber;
  entry.used = entry.bytes.GetLength() == buffer->GetLength();
  fOlderCacheEntry ^= 1;
  return kPPNoError;
}

std::vector<CPeanutFile::TableEntry> CPeanutFile::ReadTable(uint32_t first, uint32_t count) {
  std::vector<TableEntry> entries;
  CMemBuffer* table = GetGroupRecord(first, count, 0);
  if (!table) return entries;
  const uint8_t* p = table->GetBuffer();
  const size_t length = table->GetLength();
  uint32_t start = 0;
  // Each entry: u16 text length, u8 name length L, L name bytes, one more byte.
  // The walk ends at the record's end, and at a text position that no longer
  // fits the 16 bits an id gives it.
  for (size_t at = 0; at + 4 <= length;) {
    uint32_t textLength = PPReadBE16(p + at);
    size_t nameLength = p[at + 2];
    if (nameLength + 4 > length - at) break;
    if (start > 0xFFFF) break;
    entries.push_back({std::string(reinterpret_cast<const char*>(p + at + 3), nameLength), start, textLength});
    start += textLength;
    at += 4 + nameLength;
  }
  table->Release();
  // Only entries that have a text record behind them count.
  if (entries.size() + 1 > count) entries.resize(count ? count - 1 : 0);
  return entries;
}

bool CPeanutFile::FindEntry(uint32_t first, uint32_t count, const char* name, uint32_t* id) {
  if (!name) return false;
  for (const TableEntry& entry : ReadTable(first, count)) {
    if (strcasecmp(entry.name.c_str(), name) == 0 && entry.name.size() == strlen(name)) {
      if (id) *id = entry.start | (entry.length << 16);
      return true;
    }
  }
  return false;
}

int32_t CPeanutFile::GetEntryText(uint32_t first, uint32_t count, uint32_t id, CMemBuffer* body) {
  if (!body) return kPPErrBadParam;
  std::vector<TableEntry> entries = ReadTable(first, count);
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].start == (id & 0xFFFF) && entries[i].length == (id >> 16))
      return DecodeRecord(first + 1 + uint32_t(i), body);
  return kPPErrNotFound;
}

bool CPeanutFile::GetEntryByIndex(uint32_t first, uint32_t count, uint32_t i, CMemBuffer* name, CMemBuffer* body) {
  std::vector<TableEntry> entries = ReadTable(first, count);
  if (i >= entries.size()) return false;
  if (body && DecodeRecord(first + 1 + i, body) != 0) return false;
  if (name) {
    name->SetLength(0);
    if (!name->Append(entries[i].name.data(), entries[i].name.size())) return false;
  }
  return true;
}

bool CPeanutFile::NextImageInfo(uint32_t* cursor, CMemBuffer* name, uint32_t* id) {
  if (!cursor) return false;
  while (*cursor < fNumImages) {
    uint32_t index = (*cursor)++;
    CMemBuffer* record = GetImageRecord(index);
    if (!record) continue;
    bool found = false;
    if (record->GetLength() > kImageNameOffset) {
      const char* text = reinterpret_cast<const char*>(record->GetBuffer() + kImageNameOffset);
      size_t limit = std::min<size_t>(record->GetLength() - kImageNameOffset, kImageNameLength);
      size_t n = strnlen(text, limit);
      if (name) {
        name->SetLength(0);
        name->Append(text, n);
      }
      if (id) *id = index;
      found = true;
    }
    record->Release();
    if (found) return true;
  }
  return false;
}

int32_t CPeanutFile::GetImage(uint32_t id, CMemBuffer* data) {
  if (!data) return kPPErrBadParam;
  CMemBuffer* record = GetImageRecord(id);
  if (!record) return kPPErrNotFound;
  int32_t err = kPPNoError;
  if (record->GetLength() <= kImageDataOffset) {
    err = kPPErrBadRecord;
  } else {
    data->SetLength(0);
    if (!data->Append(record->GetBuffer() + kImageDataOffset, record->GetLength() - kImageDataOffset))
      err = kPPErrNoMemory;
  }
  record->Release();
  return err;
}
