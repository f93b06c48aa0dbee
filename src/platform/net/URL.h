#pragma once
// An absolute URL (parsed with GLib's GUri). Values are copied freely.
#include <optional>
#include <string>

namespace net {

class URL {
public:
    // nullopt unless the text is an absolute URL with a scheme.
    static std::optional<URL> withString(const std::string& text);
    // A reference (absolute, or relative such as "../images/a.png#x") resolved against a
    // base, as a page resolves its links; nullopt when it cannot be parsed.
    static std::optional<URL> withString(const std::string& reference, const URL* base);
    // The file URL of an absolute path (characters outside the URL alphabet escaped);
    // nullopt for a relative path.
    static std::optional<URL> fileURLWithPath(const std::string& path);

    const std::string& absoluteString() const { return text_; }
    // Lower case, as URL schemes compare.
    const std::string& scheme() const { return scheme_; }
    // Empty when the URL has no host.
    const std::string& host() const { return host_; }
    // -1 when the URL names no port.
    int port() const { return port_; }
    // The port the scheme implies when none is named (80 for http, 443 for https), else port().
    int effectivePort() const;
    // As written in the URL (percent escapes kept).
    const std::string& path() const { return path_; }
    // The path with its escapes decoded; nullopt when it would hold a NUL.
    std::optional<std::string> decodedPath() const;
    // The part after "#" (escapes kept); empty when there is none.
    const std::string& fragment() const { return fragment_; }
    bool hasFragment() const { return hasFragment_; }
    // The URL without its fragment.
    std::string absoluteStringWithoutFragment() const;
    // The local path of a file URL; nullopt for other schemes or a path with NUL.
    std::optional<std::string> filePath() const;
    bool isFileURL() const { return scheme_ == "file"; }
    bool isHTTP() const { return scheme_ == "http" || scheme_ == "https"; }

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    URL() = default;
    std::string text_;
    std::string scheme_;
    std::string host_;
    int port_ = -1;
    std::string path_;
    std::string fragment_;
    bool hasFragment_ = false;
};

}  // namespace net
