/*
 * Updates the checksum one byte at a time through a table computed at compile time, where one
 * lookup stands for eight single-bit steps.
 */
#include "types/CCRC32Hash.h"

#include <array>

namespace {
constexpr std::array<uint32_t, 256> MakeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // For i = 128, seven shifts leave 1 and the eighth yields 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto kTable = MakeTable();
}  // namespace

void CCRC32Hash::Add(uint8_t byte) { fValue = kTable[(fValue ^ byte) & 0xFF] ^ (fValue >> 8); }

void CCRC32Hash::Add(const void* bytes, size_t length) {
  auto* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; p && i < length; ++i) Add(p[i]);
}

void CCRC32Hash::Get(uint8_t* bytes, uint32_t* length) const {
  if (!length) return;
  if (!bytes || *length < 4) {
    *length = 0;
    return;
  }
  PPWriteBE32(bytes, GetValue());
  *length = 4;
}

// Expects the big-endian form that Get writes; other lengths never match.
bool CCRC32Hash::IsEqual(const uint8_t* bytes, uint32_t length) const {
  return bytes && length == 4 && PPReadBE32(bytes) == GetValue();
}
