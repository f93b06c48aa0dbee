/*
 * Builds pictures from bytes or bundled resources, handing out a CPPImage only after its platform
 * implementation has decoded them.
 */
#include "image/CPPImage.h"

#include <string>

CPPImage* CPPImage::CreateFromData(const uint8_t* bytes, size_t length) {
  IImageImp* imp = PPCreateImageImp();
  // On failure no CPPImage exists yet to own the implementation, so it is deleted here; deleting a
  // null one does nothing.
  if (!imp || !bytes || !imp->Decode(bytes, length)) {
    delete imp;
    return nullptr;
  }
  return new CPPImage(imp);
}

CPPImage* CPPImage::CreateFromResource(const char* name, const char* type) {
  IImageImp* imp = PPCreateImageImp();
  if (!imp || !imp->LoadResource(name, type)) {
    delete imp;
    return nullptr;
  }
  return new CPPImage(imp);
}

CPPImage* CPPImage::CreateFromResourceID(int32_t resourceID) {
  std::string name = "ereader-" + std::to_string(resourceID);
  return CreateFromResource(name.c_str(), "png");
}

CPPImage* CPPImage::GetSidebarImage() { return CreateFromResource("sidebar", "png"); }

CPPImage::~CPPImage() { delete fImp; }
