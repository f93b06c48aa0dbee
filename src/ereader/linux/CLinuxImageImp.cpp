// Pictures on Linux. The library only needs a picture's size and its PNG
// form, so a PNG is kept as the bytes it came in; other formats are not read.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "files/CFile.h"
#include "image/CPPImage.h"

namespace {

class CLinuxImageImp : public IImageImp {
 public:
  bool Decode(const uint8_t* bytes, size_t length) override {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature, then the IHDR chunk with width and height.
    if (length < 33 || std::memcmp(bytes, kSignature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
      return false;
    uint32_t width = PPReadBE32(bytes + 16), height = PPReadBE32(bytes + 20);
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return false;
    fWidth = width;
    fHeight = height;
    fBytes.assign(bytes, bytes + length);
    return true;
  }

  bool LoadResource(const char* name, const char* type) override {
    if (!name || !type) return false;
    for (const std::string& folder : ResourceFolders()) {
      CFile file((folder + name + "." + type).c_str());
      CMemBuffer data(4096);
      if (file.Open(kPPFileRead) == 0 && file.Read(&data) == 0 && Decode(data.GetBuffer(), data.GetLength()))
        return true;
    }
    return false;
  }

  uint32_t GetWidth() const override { return fWidth; }
  uint32_t GetHeight() const override { return fHeight; }

  int32_t WritePNG(const char* path) override {
    if (!path || fBytes.empty()) return kPPErrBadParam;
    CFile file(path);
    int32_t err = file.Open(kPPFileWrite);
    if (!err) err = file.Write(fBytes.data(), uint32_t(fBytes.size()));
    int32_t closeErr = file.Close();
    if (!err) err = closeErr;
    if (err) file.Remove();
    return err;
  }

 private:
  // The bundle lies beside the program in the build tree, or under the install prefix.
  static std::vector<std::string> ResourceFolders() {
    std::vector<std::string> folders;
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      std::string dir(exe, size_t(n));
      dir.erase(dir.rfind('/') + 1);
      folders.push_back(dir + "resources/");
      folders.push_back(dir + "../resources/");
      folders.push_back(dir + "../share/folivo/");
    }
    return folders;
  }

  std::vector<uint8_t> fBytes;
  uint32_t fWidth = 0, fHeight = 0;
};

}  // namespace

IImageImp* PPCreateImageImp() { return new CLinuxImageImp(); }
