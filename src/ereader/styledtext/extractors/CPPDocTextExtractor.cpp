#include "styledtext/extractors/CPPDocTextExtractor.h"

CPPDocTextExtractor::CPPDocTextExtractor(const CFile& file)
    : fFile(new CFile(file)), fDoc(new CFileDoc(new CPDBFile(fFile))) {
  CPDBFile* database = fDoc->GetDatabase();
  if (!database->IsComplete()) {
    fState = pmxStateIncompleteDownload;
    return;
  }
  if (!fDoc->IsValid() || !database->AreAllRecordsReadable()) {
    fState = pmxStateBadState;
    return;
  }
  // The text ends at the first record that cannot be read.
  std::vector<uint32_t> starts{0};
  CMemBuffer record(8192);
  for (uint32_t i = 0; i < fDoc->GetNumTextRecords(); ++i) {
    if (fDoc->GetTextRecord(&record, i) != 0) {
      fState = pmxStateBadState;
      break;
    }
    uint64_t next = uint64_t(starts.back()) + record.GetLength();
    if (next > UINT32_MAX) {
      fState = pmxStateBadState;
      break;
    }
    starts.push_back(uint32_t(next));
  }
  fText.SetStarts(std::move(starts));
}

CPPDocTextExtractor::~CPPDocTextExtractor() {
  delete fDoc;
  delete fFile;
}

void CPPDocTextExtractor::InitializeInfo(CPPPMX::Info* info) {
  CPPString title(fDoc->GetTitle());
  info->SetTitle(&title);
  info->SetFilled();
}

PPWChar CPPDocTextExtractor::GetChar(uint32_t offset) {
  PPWChar unit = 0;
  if (!fText.GetChar(offset, [this](uint32_t i, CMemBuffer* bytes) { return fDoc->GetTextRecord(bytes, i); }, &unit) &&
      offset < fText.GetCharCount())
    fState = pmxStateBadState;
  return unit;
}
