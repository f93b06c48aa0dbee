#pragma once
// Writes a value as compact JSON text. Throws core::Exception for a value JSON cannot hold.
#include <string>

#include "platform/core/Value.h"

class CJSONSerializer {
public:
    static CJSONSerializer serializer() { return {}; }
    std::string serializeObject(const core::Value& value) const;
};
