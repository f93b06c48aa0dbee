#include "compression/CZLibUncompressor.h"

#include <zlib.h>

#include <algorithm>

bool CZLibUncompressor::Uncompress(const uint8_t* source, size_t sourceLength, uint8_t* destination,
                                   size_t* destinationLength) {
  if (!source || !destination || !destinationLength || sourceLength > UINT32_MAX) return false;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(source);
  stream.avail_in = uInt(sourceLength);
  stream.next_out = destination;
  stream.avail_out = uInt(std::min<size_t>(*destinationLength, UINT32_MAX));
  // Whatever follows the end of the stream (records are padded) is ignored.
  int result = inflate(&stream, Z_FINISH);
  size_t produced = stream.total_out;
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return false;
  *destinationLength = produced;
  return true;
}

CMemBuffer* CZLibUncompressor::Uncompress(const CMemBuffer* source) {
  if (!source) return nullptr;
  auto* out = new CMemBuffer(kMaxOutput);
  size_t length = kMaxOutput;
  if (!out->SetLength(kMaxOutput) || !Uncompress(source->GetBuffer(), source->GetLength(), out->GetBuffer(), &length)) {
    out->Release();
    return nullptr;
  }
  out->SetLength(length);
  return out;
}
