/*
 * Turns JSON bytes into a value by making a fresh scanner for each non-empty input and running one
 * of its readers from the first byte.
 */
#include "CJSONDeserializer.h"

#include "CJSONScanner.h"

namespace {

// Reads with the given reader from the start of the bytes; empty bytes fail at once.
std::optional<core::Value> readWith(const std::string& data, core::Error* error,
                                    bool (CJSONScanner::*reader)(core::Value*, core::Error*)) {
    if (data.empty()) {
        // No scanner is made for empty input, so this error carries this class's own domain and an
        // empty description.
        if (error) *error = core::Error{CJSONDeserializer::ErrorDomain, -1, ""};
        return std::nullopt;
    }
    auto scanner = CJSONScanner::scannerWithData(data);
    core::Value value;
    if (!((*scanner).*reader)(&value, error)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<core::Value> CJSONDeserializer::deserializeAsDictionary(const std::string& data,
                                                                      core::Error* error) const {
    return readWith(data, error, &CJSONScanner::scanJSONDictionary);
}

std::optional<core::Value> CJSONDeserializer::deserialize(const std::string& data, core::Error* error) const {
    return readWith(data, error, &CJSONScanner::scanJSONObject);
}

std::optional<core::Value> dictionaryWithJSONData(const std::string& data, core::Error* error) {
    auto value = CJSONDeserializer::deserializer().deserialize(data, error);
    // A well-formed value of another kind, such as [1], gives nullopt while error stays as the
    // caller passed it.
    if (value && !value->isDictionary()) return std::nullopt;
    return value;
}
