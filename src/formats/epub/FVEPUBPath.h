#pragma once
// Paths inside an EPUB package: entry paths are relative, "/"-separated, without "." or
// ".." (a ".." never climbs above the package), and may be percent-encoded in the package
// document while the archive holds them decoded (or the other way round).
#include <optional>
#include <string>
#include <string_view>

namespace FVEPUBPath {

// Without leading and trailing "/".
std::string trimZipPath(std::string_view path);
// "." and ".." resolved, empty components dropped; a leading "/" is kept. ".." at the top
// of a relative path is dropped, so the result never leaves the package.
std::string normalize(std::string_view path);
// folder + "/" + relative, normalized; relative alone when folder is empty.
std::string join(std::string_view folder, std::string_view relative);
// A link of a file in folder, as an entry path with the link's "#" fragment kept.
std::string resolveLink(std::string_view folder, std::string_view href);
// The folder part (everything before the last "/"), empty at the top.
std::string folderOf(std::string_view path);
// Percent escapes replaced (UTF-8); nullopt when the text holds none or they do not decode.
std::optional<std::string> percentDecoded(std::string_view path);
// Whether path ends with suffix at a "/" boundary (or is equal to it).
bool hasComponentSuffix(std::string_view path, std::string_view suffix);
// Whether path begins with prefix at a "/" boundary (or is equal to it).
bool hasComponentPrefix(std::string_view path, std::string_view prefix);
// A name that must never be written or read: empty, with NUL, absolute, or with a ".."
// component.
bool isUnsafeEntryName(std::string_view name);

}  // namespace FVEPUBPath
