/*
 * Counts references in a plain, non-atomic integer, and hashes by address to match the identity
 * test in Equals().
 */
#include "types/CPPType.h"

void CPPType::Retain() { ++fRefCount; }

void CPPType::Release() {
  if (fRefCount <= 1) {
    fRefCount = 0;
    delete this;
    return;
  }
  --fRefCount;
}

uint32_t CPPType::Hash() const {
  auto bits = reinterpret_cast<uintptr_t>(this);
  return uint32_t(bits ^ (uint64_t(bits) >> 32));
}
