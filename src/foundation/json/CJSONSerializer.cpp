/*
 * Turns a value tree into compact JSON text by walking it recursively and appending to one output
 * string that is handed down by reference, so nested containers build no text of their own. String
 * values, raw data and dictionary keys share one escaping routine, which is also offered by itself
 * for a quoted literal. A date or a number that is not finite throws in the middle of the walk. As
 * the output string is local to the entry method, the caller gets the whole text or the exception,
 * not a piece.
 */
#include "CJSONSerializer.h"

#include <cmath>

#include "platform/core/Errors.h"
#include "platform/core/Strings.h"

namespace {

// Appends to out without clearing it. The work goes byte by byte over UTF-8: the bytes of longer
// characters pass through unchanged, except the two separators that start with E2 80.
void writeString(std::string_view text, std::string& out) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because with a signed char the bytes from 0x80 up would be negative and fall
        // under the control character test below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '<':
                // Never "<\/script>" or "<!--" in a page the text is put into.
                out += "\\u003c";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // JSON allows no raw control character inside a string.
                    out += core::format("\\u%04x", c);
                } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                            static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
                    // Line and paragraph separators end a line in older script parsers.
                    out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
                    // Skips two of the separator's three bytes; the loop's own increment skips the
                    // third.
                    i += 2;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// Recurses once per nesting level and sets no limit of its own on the depth.
void write(const core::Value& value, std::string& out) {
    switch (value.type()) {
        case core::Value::Type::Null:
            out += "null";
            break;
        case core::Value::Type::Bool:
            out += value.boolean() ? "true" : "false";
            break;
        case core::Value::Type::Integer:
            out += std::to_string(value.integer());
            break;
        case core::Value::Type::Real: {
            const double d = value.real();
            // JSON has no notation for infinity or NaN.
            if (!std::isfinite(d))
                throw core::Exception("NSGenericException",
                                      "Could not serialize object '" + value.debugDescription() + "'");
            // Seventeen significant digits are enough for a double to be read back as the same
            // value.
            out += core::formatDouble(d, "%.17g");
            break;
        }
        case core::Value::Type::String:
            writeString(value.string(), out);
            break;
        case core::Value::Type::Data: {
            const auto& bytes = value.data();
            // The bytes are written as if they were text, with no base64 step, so a reader gets a
            // string.
            writeString(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), out);
            break;
        }
        case core::Value::Type::Array: {
            out.push_back('[');
            bool first = true;
            for (const auto& item : value.array()) {
                // The comma goes before an item rather than after it, so an empty array gives []
                // and no comma trails.
                if (!first) out.push_back(',');
                first = false;
                write(item, out);
            }
            out.push_back(']');
            break;
        }
        case core::Value::Type::Dictionary: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : value.dictionary()) {
                if (!first) out.push_back(',');
                first = false;
                writeString(key, out);
                out.push_back(':');
                write(item, out);
            }
            out.push_back('}');
            break;
        }
        case core::Value::Type::Date:
            throw core::Exception("NSGenericException", "Cannot serialize data of type 'Date'");
    }
}

}  // namespace

std::string CJSONSerializer::stringLiteral(std::string_view text) {
    std::string out;
    // Room for the two quotes: exact when nothing needs an escape, and the string grows by itself
    // otherwise.
    out.reserve(text.size() + 2);
    writeString(text, out);
    return out;
}

std::string CJSONSerializer::serializeObject(const core::Value& value) const {
    std::string out;
    write(value, out);
    return out;
}
