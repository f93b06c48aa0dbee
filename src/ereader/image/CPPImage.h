// A reference-counted picture. The platform implementation decodes it and
// writes it out as PNG.
#pragma once

#include "types/CMemBuffer.h"
#include "types/CPPString.h"

class IImageImp {
 public:
  virtual ~IImageImp() = default;
  virtual bool Decode(const uint8_t* bytes, size_t length) = 0;
  virtual bool LoadResource(const char* name, const char* type) = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual uint32_t GetHeight() const = 0;
  virtual int32_t WritePNG(const char* path) = 0;
};

IImageImp* PPCreateImageImp();

class CPPImage : public CPPType {
 public:
  // Null when the bytes are not a picture this platform reads.
  static CPPImage* CreateFromData(const uint8_t* bytes, size_t length);
  // A picture of the application's bundle, by name and type.
  static CPPImage* CreateFromResource(const char* name, const char* type);
  // The application pictures the library asks for by number.
  static CPPImage* CreateFromResourceID(int32_t resourceID);
  // The one picture the library brings along: the sidebar mark.
  static CPPImage* GetSidebarImage();

  ~CPPImage() override;
  int32_t SerializeData(CPPStream*) override { return kPPErrBadParam; }
  int32_t DeserializeData(CPPStream*) override { return kPPErrBadParam; }

  uint32_t GetWidth() const { return fImp->GetWidth(); }
  uint32_t GetHeight() const { return fImp->GetHeight(); }
  int32_t WritePNG(const char* path) { return fImp->WritePNG(path); }

 private:
  explicit CPPImage(IImageImp* imp) : fImp(imp) {}
  IImageImp* fImp;
};
