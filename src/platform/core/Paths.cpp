/*
 * Works out where the program's container lies and offers path arithmetic and file-system calls on
 * top of it. The folder functions build on containerRoot(), which prefers the test override,
 * guarded by a mutex, to the root computed on first use. The string helpers look at text alone,
 * while the disk helpers report failure through their return value instead of throwing.
 * Containment is decided in isInsideFolder(); isPathInsideFolder() decodes percent escapes and
 * then asks it.
 */
#include "platform/core/Paths.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/core/DataHome.h"

namespace fs = std::filesystem;

namespace core::Paths {

namespace {
std::mutex gMutex;
// Empty means no override, so setting an empty root brings the computed one back.
std::string gRootOverride;
}  // namespace

std::string containerRoot() {
    // Read once, as GLib reads its XDG folders once a process.
    static const std::string root = [] {
        const struct passwd* account = getpwuid(getuid());
        // The account may be missing or have no home folder, hence the fallback to "/".
        const std::string accountHome = account && account->pw_dir ? account->pw_dir : "/";
        return join(userDataHome(g_getenv("XDG_DATA_HOME"), g_getenv("HOME"), accountHome), "folivo");
    }();
    std::lock_guard lock(gMutex);
    if (!gRootOverride.empty()) return gRootOverride;
    return root;
}

void setContainerRootForTesting(const std::string& root) {
    std::lock_guard lock(gMutex);
    gRootOverride = root;
}

std::string documents() { return join(containerRoot(), "Documents"); }
std::string caches() { return join(containerRoot(), "Library/Caches"); }
std::string temporary() { return join(containerRoot(), "tmp"); }
std::string preferencesFile() { return join(containerRoot(), "Library/Preferences/app.folivo.Folivo.plist"); }

// Puts exactly one slash at the seam: "a/" and "/b" give "a/b", as do "a" and "b". An absolute b
// does not replace a, and an empty side yields the other unchanged.
std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    if (a.back() == '/') return b.front() == '/' ? a + b.substr(1) : a + b;
    return b.front() == '/' ? a + b : a + "/" + b;
}

// Trailing slashes are dropped first, so "a/b/" gives "b"; the root "/" stays "/".
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : (p.size() == 1 ? p : p.substr(slash + 1));
}

// "a/b/" gives "a", "/a" gives "/", and a bare name gives "", which writeFileAtomically() takes as
// no folder to create.
std::string deletingLastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    auto slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

std::string extension(const std::string& path) {
    std::string last = lastComponent(path);
    auto dot = last.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".profile" has none, while "a.tar.gz"
    // has "gz".
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string deletingExtension(const std::string& path) {
    std::string ext = extension(path);
    if (ext.empty()) return path;
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The extra 1 is the dot: "dir/a.txt/" loses its slash, then four characters, and becomes
    // "dir/a".
    return p.substr(0, p.size() - ext.size() - 1);
}

bool exists(const std::string& path) {
    std::error_code ec;
    // Looks at the link itself, so a dangling symbolic link counts as existing; isDirectory()
    // follows links instead.
    return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool isDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isEmptyDirectory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

bool createDirectories(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return !ec && isDirectory(path);
}

bool move(const std::string& from, const std::string& to) {
    std::error_code ec;
    // rename() would replace an existing file, so an occupied target is refused beforehand.
    if (!exists(from) || exists(to)) return false;
    fs::rename(from, to, ec);
    return !ec;
}

bool removeAll(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    // Removing a path that does not exist is no error and answers true.
    return !ec;
}

bool writeFileAtomically(const std::string& path, const void* bytes, std::size_t length) {
    std::string dir = deletingLastComponent(path);
    if (!dir.empty()) createDirectories(dir);
    // The temporary file sits beside the target because rename() cannot cross file systems.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    const char* p = static_cast<const char*>(bytes);
    std::size_t left = length;
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // An interrupted write is simply repeated; a short one goes on from where it stopped.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents. On any failure the old target stays and the temporary file is unlinked.
    if (ok && fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    return ok;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    // out is assigned only after a successful read, so a failure leaves the caller's string as it
    // was.
    out = ss.str();
    return true;
}

std::string fileNameWithinLimit(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    const auto dot = name.rfind('.');
    std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    if (extension.size() >= limit / 2) extension.clear();  // no real extension is that long
    // With limit 10, "photograph.jpg" keeps ".jpg", leaving 6 bytes for the stem: "photog.jpg".
    // The name is longer than limit here, so name[end] is a valid index.
    std::size_t end = limit - extension.size();
    // Back to the first byte of a character, so no partial sequence is left.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end) + extension;
}

bool isInsideFolder(const std::string& path, const std::string& folder) {
    if (path.empty() || folder.empty()) return false;
    // C file calls stop at a NUL, so the path judged here would differ from the one opened.
    if (path.find('\0') != std::string::npos || folder.find('\0') != std::string::npos) return false;
    std::error_code ec;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return false;
    // weakly_canonical resolves the links of the part that exists and normalises the rest,
    // so a missing file under a link that leads out is still judged by where the link leads.
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
        // Whole components are compared, not characters, so "/data/foobar" is not taken to be
        // inside "/data/foo".
        if (t == target.end() || *t != *b) return false;
    }
    // The folder itself is not inside it.
    return t != target.end() && !t->empty();
}

}  // namespace core::Paths

namespace core::Paths {

// The file's time counts from the Unix epoch and is shifted to the reference date, so an older
// file gives a negative number. An empty path answers 0, like a missing file.
double modificationTime(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return 0.0;
    // With its fraction: a file written just after a time stamp must not look older.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) * 1e-9 - 978307200.0;
}

bool isPathInsideFolder(const std::string& path, const std::string& folder) {
    char* decoded = g_uri_unescape_string(path.c_str(), nullptr);
    // A malformed escape such as "%zz" gives null as well and is refused too.
    if (!decoded) return false;  // an escape that decodes to a NUL byte
    const std::string text(decoded);
    g_free(decoded);
    return isInsideFolder(text, folder);
}

std::vector<std::string> contentsOfDirectory(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> regularFilesBelow(const std::string& folder, int maxDepth) {
    std::vector<std::string> files;
    std::error_code ec;
    // A folder that is itself a symbolic link yields an empty list, because the link is not
    // followed.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return files;
    const fs::path root(folder);
    // The iterator does not enter linked folders unless asked to.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code statError;
        const fs::file_status status = it->symlink_status(statError);
        if (statError) continue;
        if (fs::is_directory(status)) {
            // Entries directly in the folder have depth 0. With maxDepth 1, "vol1" is entered but
            // "vol1/extra" is not; with 0, only the folder's own files are listed.
            if (it.depth() >= maxDepth) it.disable_recursion_pending();
            continue;
        }
        if (!fs::is_regular_file(status)) continue;
        files.push_back(it->path().lexically_relative(root).generic_string());
    }
    return files;
}

}  // namespace core::Paths
