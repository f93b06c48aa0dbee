/*
 * Reads JSON text into core::Value by recursive descent. setData first brings UTF-16 or UTF-32
 * input to UTF-8, so the readers can work on single bytes. scanJSONObject picks a reader by the
 * first byte, and the dictionary and array readers call it back for their items while depth_
 * counts the open containers. A reader that fails puts the position back where it began and leaves
 * value alone. Inner calls get no error pointer, so the caller sees the code of the outermost
 * container.
 */
#include "CJSONScanner.h"

#include <glib.h>

#include "platform/core/Strings.h"

namespace {

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string fromUtf32(const std::string& bytes, bool bigEndian) {
    // Straight into UTF-8, with no wide copy in between: every community reply comes this way.
    std::string out;
    // An estimate for mostly ASCII text: 400 input bytes hold 100 characters, and 125 bytes are
    // reserved. Longer output makes the string grow.
    out.reserve(bytes.size() / 4 + bytes.size() / 16);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // One to three bytes left over at the end do not make a character and are dropped.
    for (std::size_t i = 0; i + 3 < bytes.size(); i += 4, p += 4) {
        std::uint32_t cp = bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                        std::uint32_t{p[2]} << 8 | p[3])
                                     : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                        std::uint32_t{p[1]} << 8 | p[0]);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // g_unichar_to_utf8 does not check its argument, and g_utf8_validate_len would later
        // refuse a string holding an encoded surrogate, so invalid code points become U+FFFD here.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        // GLib requires room for six bytes, though the code points let through above need at most
        // four.
        char buffer[6];
        const int n = g_unichar_to_utf8(static_cast<gunichar>(cp), buffer);
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::string fromUtf16Bytes(const std::string& bytes, bool bigEndian) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // Big-endian bytes 20 AC give 0x20 << 8 | 0xAC = 0x20AC; little-endian input holds the
        // same unit as AC 20.
        const auto hi = static_cast<unsigned char>(bytes[i + (bigEndian ? 0 : 1)]);
        const auto lo = static_cast<unsigned char>(bytes[i + (bigEndian ? 1 : 0)]);
        text.push_back(static_cast<char16_t>(hi << 8 | lo));
    }
    return core::fromUtf16(text);
}

// Collects a string's pieces; "\u" units wait here so that a surrogate pair joins.
struct StringBuilder {
    std::string text;
    std::u16string units;
    // Decodes all waiting units together: D83D followed by DE00 becomes U+1F600, which neither
    // half could give alone.
    void flush() {
        if (units.empty()) return;
        text += core::fromUtf16(units);
        units.clear();
    }
    void append(std::string_view piece) {
        // The waiting units came earlier in the string than this piece, so they must enter the
        // text first.
        flush();
        text.append(piece);
    }
};

}  // namespace

std::unique_ptr<CJSONScanner> CJSONScanner::scannerWithData(std::string data) {
    auto scanner = std::make_unique<CJSONScanner>();
    scanner->setData(std::move(data));
    return scanner;
}

void CJSONScanner::setData(std::string data) {
    // JSON text starts with ASCII characters, so the zero bytes among the first four show unit
    // width and byte order: 7B 00 22 00 is UTF-16 little-endian, 00 00 00 7B is UTF-32 big-endian.
    // Other patterns, and input shorter than four bytes, pass through unchanged.
    if (data.size() > 3) {
        const bool z0 = data[0] == 0, z1 = data[1] == 0, z2 = data[2] == 0, z3 = data[3] == 0;
        if (z0 && z1 && z2 && !z3)
            data = fromUtf32(data, true);
        else if (z0 && !z1 && z2 && !z3)
            data = fromUtf16Bytes(data, true);
        else if (!z0 && z1 && z2 && z3)
            data = fromUtf32(data, false);
        else if (!z0 && z1 && !z2 && z3)
            data = fromUtf16Bytes(data, false);
    }
    CDataScanner::setData(std::move(data));
}

core::Error CJSONScanner::errorWithCode(int code) {
    const char* description = "";
    switch (code) {
        case -1:
            description = "Could not scan dictionary. Dictionary that does not start with '{' character.";
            break;
        case -2:
            description = "Could not scan dictionary. Failed to scan a key.";
            break;
        case -3:
            description = "Could not scan dictionary. Key was not terminated with a ':' character.";
            break;
        case -4:
            description = "Could not scan dictionary. Failed to scan a value.";
            break;
        case -5:
            description = "Could not scan dictionary. Key value pairs not delimited with a ',' character.";
            break;
        case -8:
            description = "Could not scan array. Could not scan a value.";
            break;
        case -9:
            description = "Could not scan array. Array not terminated by a ']' character.";
            break;
        case -10:
            description = "Could not scan a value. No value starts with this character.";
            break;
        case -11:
            description = "Could not scan string constant. String not started by a '\"' character.";
            break;
        case -12:
            description = "Could not scan string constant. Unicode character could not be decoded.";
            break;
        case -13:
            description = "Could not scan string constant. Unknown escape code.";
            break;
        default:
            break;
    }
    return core::Error{ErrorDomain, code, description};
}

bool CJSONScanner::fail(std::size_t start, int code, core::Error* error) {
    current_ = start;
    if (error) *error = errorWithCode(code);
    return false;
}

bool CJSONScanner::scanJSONObject(core::Value* value, core::Error* error) {
    const std::size_t start = current_;
    skipWhitespace();
    switch (currentCharacter()) {
        case '{':
            if (scanJSONDictionary(value, error)) return true;
            break;
        case '[':
            if (scanJSONArray(value, error)) return true;
            break;
        case '"':
        case '\'':
            if (scanJSONStringConstant(value, error)) return true;
            break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (scanJSONNumberConstant(value, error)) return true;
            break;
        case 't':
            if (scanUTF8String("true")) {
                if (value) *value = core::Value(true);
                return true;
            }
            return fail(start, -10, error);
        case 'f':
            if (scanUTF8String("false")) {
                if (value) *value = core::Value(false);
                return true;
            }
            return fail(start, -10, error);
        case 'n':
            if (scanUTF8String("null")) {
                if (value) *value = core::Value();
                return true;
            }
            return fail(start, -10, error);
        default:
            return fail(start, -10, error);
    }
    // The reader called above has already set the error and gone back to its own start, which lies
    // after the whitespace skipped here; this step gives that whitespace back too.
    current_ = start;
    return false;
}

bool CJSONScanner::scanJSONDictionary(core::Value* value, core::Error* error) {
    const std::size_t start = current_;
    if (!scanCharacter('{')) return fail(start, -1, error);
    // Tested before the counter rises, this bounds the recursion through scanJSONObject and with
    // it the stack use. A dictionary nested too deep gets the same code as a missing '{'.
    if (depth_ >= MaximumDepth) return fail(start, -1, error);
    // The destructor lowers depth_ on every way out, including the failing returns inside the
    // loop.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);
    core::Dictionary entries;
    for (;;) {
        if (currentCharacter() == '}') break;
        skipWhitespace();
        // Reached for a blank dictionary such as { } and also after a comma, so {"a":1,} reads as
        // one entry.
        if (currentCharacter() == '}') break;
        core::Value key;
        if (!scanJSONStringConstant(&key, nullptr)) return fail(start, -2, error);
        skipWhitespace();
        if (!scanCharacter(':')) return fail(start, -3, error);
        core::Value item;
        if (!scanJSONObject(&item, nullptr)) return fail(start, -4, error);
        // A repeated key keeps its last value: {"a":1,"a":2} gives 2 for "a".
        entries.insert_or_assign(key.string(), std::move(item));
        skipWhitespace();
        if (scanCharacter(',')) {
            skipWhitespace();
            continue;
        }
        if (currentCharacter() == '}') break;
        return fail(start, -5, error);
    }
    scanCharacter('}');
    if (value) *value = core::Value(std::move(entries));
    return true;
}

bool CJSONScanner::scanJSONArray(core::Value* value, core::Error* error) {
    const std::size_t start = current_;
    if (!scanCharacter('[')) return fail(start, -9, error);
    if (depth_ >= MaximumDepth) return fail(start, -9, error);
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(depth_);
    skipWhitespace();
    core::Array items;
    for (;;) {
        // Holds for [] and after a trailing comma, so [1,] gives one item.
        if (currentCharacter() == ']') break;
        core::Value item;
        // One bad item fails the whole array: the position returns to '[' and the items read so
        // far go with the local array.
        if (!scanJSONObject(&item, nullptr)) return fail(start, -8, error);
        items.push_back(std::move(item));
        skipWhitespace();
        if (scanCharacter(',')) {
            skipWhitespace();
            continue;
        }
        skipWhitespace();
        if (currentCharacter() == ']') break;
        return fail(start, -9, error);
    }
    scanCharacter(']');
    if (value) *value = core::Value(std::move(items));
    return true;
}

bool CJSONScanner::scanJSONStringConstant(core::Value* value, core::Error* error) {
    const std::size_t start = current_;
    skipWhitespace();
    if (!scanCharacter('"')) return fail(start, -11, error);
    StringBuilder text;
    for (;;) {
        if (isAtEnd()) return fail(start, -11, error);  // never closed
        if (scanCharacter('"')) break;
        std::string run;
        // The run stops only at ASCII bytes, so it cannot cut a multi-byte character and can be
        // validated by itself. A raw line feed passes, but a raw zero byte fails the GLib check.
        if (scanCharactersFromSet([](unsigned char c) { return c != '"' && c != '\\'; }, &run)) {
            if (!g_utf8_validate_len(run.data(), static_cast<gssize>(run.size()), nullptr))
                return fail(start, -12, error);
            text.append(run);
        }
        // With no backslash here, the next byte is the closing quote or the data has ended; the
        // top of the loop handles both.
        if (!scanCharacter('\\')) continue;
        if (isAtEnd()) return fail(start, -13, error);
        const unsigned char c = scanCharacter();
        switch (c) {
            case '"':
            case '\\':
            case '/':
                text.append(std::string(1, static_cast<char>(c)));
                break;
            case 'b':
                text.append("\b");
                break;
            case 'f':
                text.append("\f");
                break;
            case 'n':
                text.append("\n");
                break;
            case 'r':
                text.append("\r");
                break;
            case 't':
                text.append("\t");
                break;
            case 'u': {
                unsigned unit = 0;
                // Four hex digits, highest first: 00e9 builds 0, 0, 0xE, 0xE9. At the end of the
                // data currentCharacter() gives 0, which is no hex digit, so a cut-off escape
                // fails.
                for (int i = 0; i < 4; ++i) {
                    const int h = hexValue(currentCharacter());
                    if (isAtEnd() || h < 0) return fail(start, -12, error);
                    ++current_;
                    unit = unit << 4 | static_cast<unsigned>(h);
                }
                // Kept as a raw unit because it may be the first half of a surrogate pair whose
                // second half is the next escape.
                text.units.push_back(static_cast<char16_t>(unit));
                break;
            }
            default:
                return fail(start, -13, error);
        }
    }
    text.flush();
    if (value) *value = core::Value(std::move(text.text));
    return true;
}

bool CJSONScanner::scanJSONNumberConstant(core::Value* value, core::Error* error) {
    const std::size_t start = current_;
    double number = 0;
    // Whitespace is not skipped here; scanJSONObject has already done that and seen a '-' or a
    // digit.
    if (!scanNumber(&number)) return fail(start, -10, error);
    // Whole numbers are stored as double too, so integers beyond 2^53 can lose their last digits.
    if (value) *value = core::Value(number);
    return true;
}
