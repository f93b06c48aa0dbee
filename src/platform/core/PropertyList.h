#pragma once
// Property lists (XML and binary) through libplist, and the strings-file format of
// localisation tables.
#include <map>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace core::PropertyList {

// Parses XML or binary property-list bytes; nullopt when they are not a property list.
std::optional<Value> parse(const std::string& bytes);
std::optional<Value> readFile(const std::string& path);
// Serialises as an XML property list.
std::string toXML(const Value& value);
// Writes atomically (temporary file, rename).
bool writeFile(const std::string& path, const Value& value);

// A strings file ("key" = "value"; with comments) in UTF-16 with a byte-order mark or
// UTF-8. nullopt when the text is not a strings table.
std::optional<std::map<std::string, std::string>> parseStrings(const std::string& bytes);

}  // namespace core::PropertyList
