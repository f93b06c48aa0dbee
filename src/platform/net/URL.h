#pragma once
// An absolute URL (parsed with GLib's GUri). Values are copied freely.
#include <optional>
#include <string>

namespace net {

class URL {
public:
    // nullopt unless the text is an absolute URL with a scheme.
    static std::optional<URL> withString(const std::string& text);

    const std::string& absoluteString() const { return text_; }
    // Lower case, as URL schemes compare.
    const std::string& scheme() const { return scheme_; }
    // Empty when the URL has no host.
    const std::string& host() const { return host_; }
    // -1 when the URL names no port.
    int port() const { return port_; }
    // The port the scheme implies when none is named (80 for http, 443 for https), else port().
    int effectivePort() const;
    const std::string& path() const { return path_; }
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
};

}  // namespace net
