// Reference-counted base of the library's value types.
#pragma once

#include "types/PPTypes.h"

class CPPStream;

enum PPTypeCode : int32_t {
  kPPTypeBase = 0,
  kPPTypeMemBuffer = 2,
  kPPTypeString = 3,
  kPPTypeColor = 7,
};

class CPPType {
 public:
  CPPType() = default;
  CPPType(const CPPType&) : fRefCount(1) {}
  CPPType& operator=(const CPPType&) { return *this; }

  virtual int32_t SerializeData(CPPStream* stream) = 0;
  virtual int32_t DeserializeData(CPPStream* stream) = 0;
  virtual ~CPPType() = default;
  virtual void Retain();
  // Deletes the object when the last reference goes. Objects owned by one
  // holder are better kept in a unique_ptr and never released.
  virtual void Release();
  virtual int32_t GetType() const { return kPPTypeBase; }
  virtual bool Equals(const CPPType* other) const { return other == this; }
  virtual uint32_t Hash() const;

  int32_t GetRefCount() const { return fRefCount; }

 private:
  int32_t fRefCount = 1;
};
