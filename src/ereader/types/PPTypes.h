// Basic types and result codes shared by the whole eReader library.
//
// The library never throws: every operation that can fail answers a 32-bit
// code where 0 is success. File operations answer the system's errno value;
// the library's own codes sit in a range errno never uses on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

using PPWChar = uint16_t;  // one UTF-16 code unit

enum : int32_t {
  kPPNoError = 0,
  kPPErrEndOfFile = 53,    // a read found the end of its file or stream
  kPPErrBadFormat = 55,    // serialised data of a version we do not know
  kPPErrNoMemory = 1000,   // a size could not be had (overflow or allocation)
  kPPErrShortRead = 1001,  // fewer bytes than asked for
  kPPErrBadRecord = 1002,  // a record offset or length that cannot be right
  kPPErrBadData = 1003,    // compressed data that does not decode
  kPPErrBadParam = 1004,   // a null or out-of-range argument
  kPPErrNotFound = 1005,
};

// Big-endian helpers: every number inside a Palm database is big-endian.
inline uint16_t PPReadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t PPReadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void PPWriteBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void PPWriteBE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
