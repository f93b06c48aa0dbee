#pragma once
// Making URLs from the text that feeds, templates and opened addresses hold. Parsing is
// strict: text with white space, control characters or characters that may not stand in
// a URL gives no URL (callers retry with spaces written "%20" where they mean to), while
// letters beyond ASCII are written as their UTF-8 escapes. The result's text is
// normalised ("." and ".." segments resolved, scheme in lower case). Any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/URL.h"

namespace FVURLAdditions {

// text as an absolute URL, or resolved against base when it is relative; nullopt when
// the text is no URL or is relative without a base.
std::optional<net::URL> URLWithString(std::string_view text, const std::optional<net::URL>& base = std::nullopt);
// As URLWithString, then once more with every space written "%20".
std::optional<net::URL> URLWithStringEscapingSpaces(std::string_view text,
                                                    const std::optional<net::URL>& base = std::nullopt);
// Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") as a
// percent escape, so that text put into a query keeps its meaning: "Tom & Jerry" stays
// one value and "C#" is not cut at a fragment.
std::string stringByAddingPercentEscapes(std::string_view text);
// Percent escapes decoded as UTF-8 bytes; malformed escapes stay as they are.
std::string stringByReplacingPercentEscapes(std::string_view text);

}  // namespace FVURLAdditions
