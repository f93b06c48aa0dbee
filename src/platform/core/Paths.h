#pragma once
// The program's private container: $XDG_DATA_HOME/folivo with Documents/ (the folder
// shared with the user), Library/Caches/, Library/Preferences/ and tmp/.
#include <string>
#include <vector>

namespace core::Paths {

std::string containerRoot();
// Tests point the container at a temporary folder (GLib caches the XDG folders per process).
void setContainerRootForTesting(const std::string& root);

std::string documents();
std::string caches();
std::string temporary();
std::string preferencesFile();

// Path helpers that do not touch the disk.
std::string join(const std::string& a, const std::string& b);
std::string lastComponent(const std::string& path);
std::string deletingLastComponent(const std::string& path);
std::string extension(const std::string& path);           // without the dot, "" when none
std::string deletingExtension(const std::string& path);
// The longest file name most Linux file systems take, in bytes.
constexpr std::size_t kFileNameLimit = 255;
// A file name cut to at most `limit` bytes at a UTF-8 boundary, keeping its extension.
std::string fileNameWithinLimit(const std::string& name, std::size_t limit = kFileNameLimit);

// File-system helpers (std::filesystem underneath, never throwing).
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isEmptyDirectory(const std::string& path);
bool createDirectories(const std::string& path);
bool move(const std::string& from, const std::string& to);
bool removeAll(const std::string& path);
// Writes through a temporary file in the same folder and renames it over the target.
bool writeFileAtomically(const std::string& path, const void* bytes, std::size_t length);
bool readFile(const std::string& path, std::string& out);
// True when path names something inside folder (not the folder itself), judged on both
// paths normalised with their symbolic links resolved, so "..", doubled slashes and links
// that lead out are all caught. The path itself need not exist; the folder must. Paths
// with a NUL are never inside. For file paths as they are on disk.
bool isInsideFolder(const std::string& path, const std::string& folder);
// When the file was last changed, in seconds since the reference date; 0 when it is missing.
double modificationTime(const std::string& path);
// The same for a path taken from a URL: its percent escapes are decoded first, so "%2e%2e"
// cannot lead out (an escape that decodes to NUL is never inside).
bool isPathInsideFolder(const std::string& path, const std::string& folder);
// Every regular file below folder, as a path relative to it ("vol1/001.jpg"), in no set
// order. Symbolic links are neither listed nor followed, so the listing never leaves the
// folder; folders nested deeper than maxDepth are not entered. Empty when the folder
// cannot be read.
std::vector<std::string> regularFilesBelow(const std::string& folder, int maxDepth = 64);
// The names of the entries of one folder, sorted by name (listings come in no fixed order);
// empty when the folder cannot be read.
std::vector<std::string> contentsOfDirectory(const std::string& folder);

}  // namespace core::Paths
