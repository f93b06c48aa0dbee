/*
 * Carries out file and folder calls on one path, with a C stream for the contents and POSIX calls
 * for the rest. The path is held twice, as a CPPString and as native bytes, and both gain a slash
 * together once it is found to be a folder. Reading, writing and seeking need a successful Open
 * first and give EBADF without one, while size and existence can be asked of a path that is not
 * open.
 */
#include "linux/CLinuxFileImp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

IFileImp* PPCreateFileImp(const CPPString& path) { return new CLinuxFileImp(path); }

namespace {
// Callers clear errno first, so a value found here comes from the call that just failed; the
// fallback covers a failure that set none.
int32_t ErrnoOr(int32_t fallback) { return errno ? int32_t(errno) : fallback; }
}  // namespace

CLinuxFileImp::CLinuxFileImp(const CPPString& path) : fPath(path) {
  char* native = fPath.GetCString(kPPEncodingDefault);
  fNative = native ? native : "";
  PPFree(native);
  // Folders are kept with a trailing slash so that names join on without one.
  if (!fNative.empty() && fNative.back() != '/') {
    // A path that does not exist yet gets no slash here; CreateFolder adds it once the folder is
    // made.
    struct stat info;
    if (stat(fNative.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      fNative += '/';
      fPath.Append(PPWChar('/'));
    }
  }
}

CLinuxFileImp::~CLinuxFileImp() { Close(); }

IFileImp* CLinuxFileImp::GetParent() {
  std::string path = fNative;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // With the slashes at the end gone, the last one left splits off the name: /a/b/ gives /a/, and
  // a bare name gives ./ as its parent.
  size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  return new CLinuxFileImp(CPPString(parent.c_str()));
}

void CLinuxFileImp::GetName(CPPString* out) {
  std::string path = fNative;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  out->Copy((slash == std::string::npos ? path : path.substr(slash + 1)).c_str());
}

void CLinuxFileImp::GetFullPath(CPPString* out) { out->Copy(fPath); }

bool CLinuxFileImp::Equals(IFileImp* other) {
  // Compares path bytes only, so two spellings of one file, such as a/b and a/./b, are not equal.
  return other && std::string(other->GetNativeRef()) == fNative;
}

bool CLinuxFileImp::Exists() {
  struct stat info;
  return stat(fNative.c_str(), &info) == 0;
}

int32_t CLinuxFileImp::Remove() {
  errno = 0;
  return ::remove(fNative.c_str()) == 0 ? 0 : ErrnoOr(EIO);
}

bool CLinuxFileImp::IsFolder() {
  struct stat info;
  return stat(fNative.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int32_t CLinuxFileImp::CreateFolder() {
  errno = 0;
  if (mkdir(fNative.c_str(), 0755) != 0) return ErrnoOr(EIO);
  if (fNative.back() != '/') {
    fNative += '/';
    fPath.Append(PPWChar('/'));
  }
  return 0;
}

int32_t CLinuxFileImp::CreateFile(uint32_t, uint32_t, bool replace) {
  // The Palm type and creator have no place on this platform.
  errno = 0;
  // Without replace, O_EXCL makes an existing file fail with EEXIST instead of being opened.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
  int fd = ::open(fNative.c_str(), flags, 0644);
  if (fd < 0) return ErrnoOr(EIO);
  ::close(fd);
  return 0;
}

int32_t CLinuxFileImp::Open(FilePermissions permissions) {
  Close();
  const char* mode = permissions == kPPFileRead    ? "rbe"
                     : permissions == kPPFileWrite ? "wbe"
                     : permissions == kPPFileReadWrite ? "w+be"
                                                       : nullptr;
  if (!mode) return EINVAL;
  errno = 0;
  fStream = std::fopen(fNative.c_str(), mode);
  return fStream ? 0 : ErrnoOr(EIO);
}

int32_t CLinuxFileImp::Close() {
  if (!fStream) return 0;
  errno = 0;
  int result = std::fclose(fStream);
  fStream = nullptr;
  return result == 0 ? 0 : ErrnoOr(EIO);
}

int32_t CLinuxFileImp::Read(void* buffer, uint32_t n, uint32_t* count) {
  *count = 0;
  if (!fStream) return EBADF;
  if (n == 0) return 0;
  errno = 0;
  size_t got = std::fread(buffer, 1, n, fStream);
  *count = uint32_t(got);
  // A short read is a success: with 10 bytes left and 16 asked for, count is 10, and the next call
  // reports the end of file.
  if (got > 0) return 0;
  if (std::feof(fStream)) return kPPErrEndOfFile;
  return ErrnoOr(EIO);
}

int32_t CLinuxFileImp::Write(const void* bytes, uint32_t n) {
  if (!fStream) return EBADF;
  errno = 0;
  if (n && std::fwrite(bytes, 1, n, fStream) != n) return ErrnoOr(EIO);
  return 0;
}

uint64_t CLinuxFileImp::GetEOF() {
  struct stat info;
  if (fStream) {
    std::fflush(fStream);
    if (fstat(fileno(fStream), &info) == 0) return uint64_t(info.st_size);
  }
  return stat(fNative.c_str(), &info) == 0 ? uint64_t(info.st_size) : 0;
}

int32_t CLinuxFileImp::SetEOF(uint64_t n) {
  // Buffered bytes must reach the file before the cut, or a later flush would write them after it.
  if (fStream) std::fflush(fStream);
  errno = 0;
  return ::truncate(fNative.c_str(), off_t(n)) == 0 ? 0 : ErrnoOr(EIO);
}

uint64_t CLinuxFileImp::GetPos() {
  if (!fStream) return 0;
  off_t pos = ftello(fStream);
  return pos < 0 ? 0 : uint64_t(pos);
}

int32_t CLinuxFileImp::SetPos(int64_t offset, PPSeekMode mode) {
  if (!fStream) return EBADF;
  // The modes are mapped by name because their numbers differ from the C ones: kPPSeekEnd is 1,
  // which is SEEK_CUR on Linux.
  int whence = mode == kPPSeekEnd ? SEEK_END : mode == kPPSeekCurrent ? SEEK_CUR : SEEK_SET;
  errno = 0;
  return fseeko(fStream, off_t(offset), whence) == 0 ? 0 : ErrnoOr(EINVAL);
}
