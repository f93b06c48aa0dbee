#pragma once
// Request parameters and the percent-encoding OAuth signs with (RFC 3986 unreserved set).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

namespace OAURLEncodingAdditions {
// Every byte but letters, digits and "-._~" as an upper-case percent escape.
std::string URLEncodedString(std::string_view text);
// Percent escapes decoded as UTF-8; escapes that do not decode stay as they are.
std::string URLDecodedString(std::string_view text);
// The URL's text up to the first "?".
std::string URLStringWithoutQuery(const net::URL& url);
}  // namespace OAURLEncodingAdditions

class OARequestParameter {
public:
    OARequestParameter(std::string name, std::string value) : name_(std::move(name)), value_(std::move(value)) {}
    static OARequestParameter requestParameterWithName(std::string name, std::string value) {
        return OARequestParameter(std::move(name), std::move(value));
    }
    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    std::string URLEncodedName() const { return OAURLEncodingAdditions::URLEncodedString(name_); }
    std::string URLEncodedValue() const { return OAURLEncodingAdditions::URLEncodedString(value_); }
    std::string URLEncodedNameValuePair() const { return URLEncodedName() + "=" + URLEncodedValue(); }
    bool operator==(const OARequestParameter&) const = default;

private:
    std::string name_;
    std::string value_;
};

namespace OAParameterAdditions {
// The query's parameters for GET and DELETE, the form body's (read as ASCII) otherwise;
// nullopt when that text is empty. A piece without "=" is a name with an empty value.
std::optional<std::vector<OARequestParameter>> parameters(const net::URLRequest& request);
// Into the query for GET and DELETE, else into the body with its length and form type: so
// the method must be set first.
void setParameters(net::URLRequest& request, const std::vector<OARequestParameter>& parameters);
}  // namespace OAParameterAdditions
