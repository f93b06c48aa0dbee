/*
 * Keeps request headers as an ordered list searched from the front, ignoring ASCII case.
 */
#include "platform/net/URLRequest.h"

#include <glib.h>

namespace net {

std::vector<std::pair<std::string, std::string>>::iterator URLRequest::find(const std::string& field) {
    for (auto it = headers_.begin(); it != headers_.end(); ++it)
        if (g_ascii_strcasecmp(it->first.c_str(), field.c_str()) == 0) return it;
    return headers_.end();
}

// With "Accept: a" set, adding "b" under "accept" gives "Accept: a, b"; the first spelling of the
// name stays.
void URLRequest::addValue(const std::string& value, const std::string& field) {
    auto it = find(field);
    if (it == headers_.end())
        headers_.emplace_back(field, value);
    else
        it->second += ", " + value;
}

// Overwrites in place, so an existing header keeps its position and spelling.
void URLRequest::setValue(const std::string& value, const std::string& field) {
    auto it = find(field);
    if (it == headers_.end())
        headers_.emplace_back(field, value);
    else
        it->second = value;
}

std::string URLRequest::valueForHTTPHeaderField(const std::string& field) const {
    for (const auto& [name, value] : headers_)
        if (g_ascii_strcasecmp(name.c_str(), field.c_str()) == 0) return value;
    return {};
}

}  // namespace net
