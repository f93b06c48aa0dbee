/*
 * Parses JSON text into a core::Value, with a fresh scanner for each call. Empty text is refused
 * before a scanner is made, and a failed scan gives nullopt, so a half-filled value never reaches
 * the caller.
 */
#include "CJSONDeserializer.h"

#include "CJSONScanner.h"

std::optional<core::Value> CJSONDeserializer::deserializeAsDictionary(const std::string& data,
                                                                      core::Error* error) const {
    if (data.empty()) {
        if (error) *error = core::Error{ErrorDomain, -1, ""};
        return std::nullopt;
    }
    auto scanner = CJSONScanner::scannerWithData(data);
    core::Value value;
    if (!scanner->scanJSONDictionary(&value, error)) return std::nullopt;
    return value;
}

std::optional<core::Value> CJSONDeserializer::deserialize(const std::string& data, core::Error* error) const {
    if (data.empty()) {
        if (error) *error = core::Error{ErrorDomain, -1, ""};
        return std::nullopt;
    }
    auto scanner = CJSONScanner::scannerWithData(data);
    core::Value value;
    if (!scanner->scanJSONObject(&value, error)) return std::nullopt;
    return value;
}

// Accepts whatever value the text holds, then keeps it only if it is a dictionary. For "[1]" the
// scan succeeds and the result is still nullopt, so test the result rather than error.
std::optional<core::Value> dictionaryWithJSONData(const std::string& data, core::Error* error) {
    auto value = CJSONDeserializer::deserializer().deserialize(data, error);
    if (value && !value->isDictionary()) return std::nullopt;
    return value;
}
