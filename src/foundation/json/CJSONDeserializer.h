#pragma once
// The entry point of the JSON reader: one dictionary (or any value) from a reply's bytes.
#include <optional>
#include <string>

#include "platform/core/Errors.h"
#include "platform/core/Value.h"

class CJSONDeserializer {
public:
    static constexpr const char* ErrorDomain = "CJSONDeserializerErrorDomain";

    static CJSONDeserializer deserializer() { return {}; }
    // The object at the very start of the bytes (no whitespace before it); what follows its
    // closing "}" is ignored. Nullopt on failure, with the reader's error.
    std::optional<core::Value> deserializeAsDictionary(const std::string& data, core::Error* error = nullptr) const;
    // Any value at the start of the bytes.
    std::optional<core::Value> deserialize(const std::string& data, core::Error* error = nullptr) const;
};

// A dictionary read from JSON bytes, or nullopt.
std::optional<core::Value> dictionaryWithJSONData(const std::string& data, core::Error* error = nullptr);
