#pragma once
// What a server answered: the final URL (after redirects), the status and the headers.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/URL.h"

namespace net {

class URLResponse {
public:
    URLResponse(URL url, int statusCode, std::vector<std::pair<std::string, std::string>> headers)
        : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {}

    const URL& url() const { return url_; }
    int statusCode() const { return statusCode_; }
    // Every header line as received; repeated names stay separate.
    const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const { return headers_; }
    // The value of a header, name compared without regard to case; repeated lines are
    // joined with ", ". nullopt when absent.
    std::optional<std::string> valueForHeader(const std::string& name) const;
    // Content-Length, or -1 when the server did not say.
    std::int64_t expectedContentLength() const;
    // The media type of Content-Type without parameters, lower case; empty when absent.
    std::string mimeType() const;
    // The text of an HTTP status code for people ("Unauthorized" for 401), from libsoup's
    // reason phrases, through the localisation table.
    static std::string localizedStringForStatusCode(int statusCode);

private:
    URL url_;
    int statusCode_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace net
