/*
 * Picks the text source for a book file by the ending of its name and, for .pdb and .prc, by the
 * database type inside. It also supplies the default GetChars, which asks GetChar for one
 * character at a time.
 */
#include "styledtext/CPPExtractor.h"

#include "files/CPDBFile.h"
#include "styledtext/extractors/CPPDocTextExtractor.h"
#include "styledtext/extractors/CPPPDBPMLExtractor.h"
#include "styledtext/extractors/CPPTxtTextExtractor.h"

// The end is exclusive, so out needs room for end - start units; nothing is written when start is
// not below end.
void CPPExtractor::GetChars(uint32_t start, uint32_t end, PPWChar* out) {
  if (!out) return;
  for (uint32_t i = start; i < end; ++i) out[i - start] = GetChar(i);
}

CPPExtractor* CPPExtractor::Create(const CFile* file) {
  if (!file) return nullptr;
  CPPString name;
  file->GetName(&name);
  if (name.EndsWith(CPPString(".pdb"), false) || name.EndsWith(CPPString(".prc"), false))
    return CreateFromPDB(file);
  if (name.EndsWith(CPPString(".txt"), false)) return new CPPTxtTextExtractor(*file);
  return nullptr;
}

CPPExtractor* CPPExtractor::CreateFromPDB(const CFile* file) {
  if (!file) return nullptr;
  // Any database type other than this one is handed to the PML source.
  if (CPDBFile::GetDatabaseType(file) == PPFourCC("TEXt")) return new CPPDocTextExtractor(*file);
  return new CPPPDBPMLExtractor(*file);
}
