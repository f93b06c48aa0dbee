/*
 * Works on path strings alone and never touches the disk or an archive. Joining and link resolving
 * both end in normalize(), so they share its treatment of ".." and empty components, while the
 * prefix and suffix tests compare text exactly as given. isUnsafeEntryName() has to see the raw
 * name, because normalize() would already have removed the ".." it looks for.
 */
#include "FVEPUBPath.h"

#include <glib.h>

#include <vector>

namespace FVEPUBPath {

std::string trimZipPath(std::string_view path) {
    std::size_t b = 0, e = path.size();
    while (b < e && path[b] == '/') ++b;
    while (e > b && path[e - 1] == '/') --e;
    return std::string(path.substr(b, e - b));
}

std::string normalize(std::string_view path) {
    bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    // Each round takes one component: "text/../img//a.png" pushes "text", pops it, pushes "img",
    // skips the empty part and pushes "a.png", giving "img/a.png". With <= a trailing "/" costs
    // one more round with an empty part, which is skipped.
    while (i <= path.size()) {
        std::size_t slash = path.find('/', i);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(i, slash - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out;
}

std::string join(std::string_view folder, std::string_view relative) {
    if (folder.empty()) return normalize(relative);
    return normalize(std::string(folder) + "/" + std::string(relative));
}

std::string resolveLink(std::string_view folder, std::string_view href) {
    // Only the part before the first "#" is normalized, so a "/" or ".." inside the fragment
    // survives. From folder "OEBPS/text", "../a.xhtml#n1" becomes "OEBPS/a.xhtml#n1".
    const std::size_t hash = href.find('#');
    if (hash == std::string_view::npos) return join(folder, href);
    return join(folder, href.substr(0, hash)) + std::string(href.substr(hash));
}

std::string folderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::optional<std::string> percentDecoded(std::string_view path) {
    if (path.find('%') == std::string_view::npos) return std::nullopt;
    std::string in(path);
    // GLib needs a NUL-terminated string, hence the copy above. It answers null for a malformed
    // escape or an escaped NUL; otherwise the result belongs to this function and is freed once
    // copied.
    char* out = g_uri_unescape_string(in.c_str(), nullptr);
    if (!out) return std::nullopt;
    std::string result(out);
    g_free(out);
    if (result == in) return std::nullopt;
    return result;
}

bool hasComponentSuffix(std::string_view path, std::string_view suffix) {
    if (suffix.empty() || suffix.size() > path.size()) return false;
    if (path.substr(path.size() - suffix.size()) != suffix) return false;
    // "text/a.html" ends with "a.html" at a boundary, "texta.html" does not. Equal lengths are
    // tested first, because the last index would otherwise wrap below zero.
    return suffix.size() == path.size() || suffix[0] == '/' || path[path.size() - suffix.size() - 1] == '/';
}

bool hasComponentPrefix(std::string_view path, std::string_view prefix) {
    if (prefix.empty() || prefix.size() > path.size()) return false;
    if (path.substr(0, prefix.size()) != prefix) return false;
    // "OEBPS" is a prefix of "OEBPS/a" but not of "OEBPS2/a". The length test comes first so that
    // the last index stays inside path.
    return prefix.size() == path.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

bool isUnsafeEntryName(std::string_view name) {
    if (name.empty() || name[0] == '/' || name.find('\0') != std::string_view::npos) return true;
    std::size_t i = 0;
    while (i <= name.size()) {
        std::size_t slash = name.find('/', i);
        if (slash == std::string_view::npos) slash = name.size();
        // Only a whole component counts: "a/../b" is refused, "a..b/c" is not.
        if (name.substr(i, slash - i) == "..") return true;
        i = slash + 1;
    }
    return false;
}

}  // namespace FVEPUBPath
