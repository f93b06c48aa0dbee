#pragma once
// Data additions: Base64 with the standard alphabet and "=" padding, no line breaks.
// Safe on any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Value.h"

namespace FVDataAdditions {

std::string base64Encoding(const core::Data& data);
std::string base64Encoding(std::string_view bytes);

// Lenient about layout, strict about content: white space and every "=" are skipped
// wherever they stand; any other character outside the alphabet, text that is not
// plain ASCII, or a last group of a single character gives nullopt. Empty text gives
// empty data.
std::optional<core::Data> dataWithBase64EncodedString(std::string_view text);

}  // namespace FVDataAdditions
