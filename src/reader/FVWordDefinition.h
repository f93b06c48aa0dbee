/*
 * Holds one dictionary entry as a plain value that can be built whole or default-constructed and
 * filled in through the setters, as a parser does when the source and the text arrive separately.
 */
#pragma once
// One definition of a word: the dictionary it came from and its text (HTML).
#include <optional>
#include <string>

#include "platform/net/URL.h"

class FVWordDefinition {
public:
    FVWordDefinition() = default;
    FVWordDefinition(std::string source, std::string definition)
        : source_(std::move(source)), definition_(std::move(definition)) {}

    const std::string& source() const { return source_; }
    void setSource(const std::string& source) { source_ = source; }
    const std::string& definition() const { return definition_; }
    void setDefinition(const std::string& definition) { definition_ = definition; }
    const std::optional<net::URL>& url() const { return url_; }
    void setUrl(const std::optional<net::URL>& url) { url_ = url; }

private:
    std::string source_;
    std::string definition_;
    // Neither constructor sets this; it stays empty until setUrl.
    std::optional<net::URL> url_;
};
