#pragma once
// Writes a value as compact JSON text. Throws core::Exception for a value JSON cannot hold.
#include <string>
#include <string_view>

#include "platform/core/Value.h"

class CJSONSerializer {
public:
    static CJSONSerializer serializer() { return {}; }
    std::string serializeObject(const core::Value& value) const;
    // Text as a quoted JSON string, safe to put into a script or a page as well: control
    // characters, "<" and the line separators are written as escapes.
    static std::string stringLiteral(std::string_view text);
};
