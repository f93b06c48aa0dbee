/*
 * Converts between property-list bytes and Value trees, and reads strings files into a map from
 * key to text. parse() lets libplist build a node tree, copies it into a Value through fromNode()
 * and frees it; toXML() goes the other way through toNode(). The file functions add reading and
 * atomic writing from Paths. For strings files, decodeText() turns the bytes into UTF-16 and
 * StringsParser walks over them once. Malformed input gives an empty optional, not a partial
 * result.
 */
#include "platform/core/PropertyList.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>

#include "platform/core/Paths.h"
#include "platform/core/Strings.h"

namespace core::PropertyList {

namespace {

// Property lists can nest without bound in a hostile file; stop well before the stack does.
constexpr int kMaxDepth = 64;

// Copies a node and its children into a Value; the nodes stay owned by the caller. The root has
// depth 0, and one child that is unreadable, of an unsupported type or beyond kMaxDepth fails the
// whole conversion, since each level passes the empty answer up.
std::optional<Value> fromNode(plist_t node, int depth) {
    if (!node || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Signed integers travel as their two's complement bits.
            return Value(static_cast<long long>(static_cast<std::int64_t>(u)));
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING: {
            // By pointer and length: the copying getter asserts (and so aborts) on a string
            // that holds a NUL byte, which any file on disk may.
            uint64_t length = 0;
            const char* s = plist_get_string_ptr(node, &length);
            return Value(s ? std::string(s, length) : std::string());
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t len = 0;
            plist_get_data_val(node, &d, &len);
            // libplist hands out its own allocated copy of the bytes, so it is copied once more
            // into Data and then freed.
            Data data(reinterpret_cast<std::uint8_t*>(d), reinterpret_cast<std::uint8_t*>(d) + len);
            free(d);
            return Value(std::move(data));
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            plist_get_date_val(node, &sec, &usec);
            // The two parts are joined into fractional seconds: 10 and 500000 become 10.5.
            return Value(Date{sec + usec / 1e6});
        }
        case PLIST_ARRAY: {
            Array a;
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                auto item = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!item) return std::nullopt;
                a.push_back(std::move(*item));
            }
            return Value(std::move(a));
        }
        case PLIST_DICT: {
            Dictionary d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t val = nullptr;
                plist_dict_next_item(node, it, &key, &val);
                // A null value marks the end of the dictionary. The key is allocated for each item
                // and the iterator once, so every way out of the loop has to free them.
                if (!val) {
                    free(key);
                    break;
                }
                auto item = fromNode(val, depth + 1);
                std::string k(key ? key : "");
                free(key);
                if (!item) {
                    free(it);
                    return std::nullopt;
                }
                d[k] = std::move(*item);
            }
            free(it);
            return Value(std::move(d));
        }
        default:
            return std::nullopt;
    }
}

// Builds a new tree that the caller must free. Children are handed over to their array or
// dictionary, so one plist_free() on the root releases everything. A null is written as an empty
// string and therefore reads back as a string.
plist_t toNode(const Value& v) {
    switch (v.type()) {
        case Value::Type::Null: return plist_new_string("");
        case Value::Type::Bool: return plist_new_bool(v.boolean() ? 1 : 0);
        // The cast keeps the bits of a negative number; fromNode() casts back and gets the same
        // value.
        case Value::Type::Integer: return plist_new_uint(static_cast<uint64_t>(v.integer()));
        case Value::Type::Real: return plist_new_real(v.real());
        case Value::Type::String: return plist_new_string(v.string().c_str());
        case Value::Type::Data:
            return plist_new_data(reinterpret_cast<const char*>(v.data().data()), v.data().size());
        case Value::Type::Date: {
            // The format holds 32-bit seconds from 2001: a date outside (a NaN too) is kept at its edge
            // rather than cast into undefined behaviour.
            double s = v.date().seconds;
            // Written as a negation because every comparison with NaN is false: a NaN lands here
            // and becomes the lower edge.
            if (!(s >= INT32_MIN)) s = INT32_MIN;
            if (s > INT32_MAX) s = INT32_MAX;
            // Rounding down keeps the microseconds from going negative: -1.25 is stored as -2
            // seconds and 750000 microseconds, which fromNode() adds up to -1.25 again.
            double whole = std::floor(s);
            return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((s - whole) * 1e6));
        }
        case Value::Type::Array: {
            plist_t a = plist_new_array();
            for (const auto& item : v.array()) plist_array_append_item(a, toNode(item));
            return a;
        }
        case Value::Type::Dictionary: {
            plist_t d = plist_new_dict();
            for (const auto& [k, item] : v.dictionary()) plist_dict_set_item(d, k.c_str(), toNode(item));
            return d;
        }
    }
    return plist_new_string("");
}

}  // namespace

std::optional<Value> parse(const std::string& bytes) {
    // libplist takes 32-bit lengths, so anything larger would be cut short by the casts below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())))
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    else
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    auto v = fromNode(root, 0);
    // The Value holds copies, so the tree can go before the result is returned.
    plist_free(root);
    return v;
}

std::optional<Value> readFile(const std::string& path) {
    std::string bytes;
    if (!Paths::readFile(path, bytes)) return std::nullopt;
    return parse(bytes);
}

std::string toXML(const Value& value) {
    plist_t root = toNode(value);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    std::string out(xml ? xml : "", xml ? len : 0);
    // The text buffer belongs to libplist and is released with its own function, after out has
    // copied it.
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

// Writes XML even where the file was binary before; parse() recognises both forms.
bool writeFile(const std::string& path, const Value& value) {
    std::string xml = toXML(value);
    return Paths::writeFileAtomically(path, xml.data(), xml.size());
}

// --- strings files -----------------------------------------------------------

namespace {

// A single-pass reader of entries of the form key = value; where i_ only moves forward, so an
// instance parses its text once. It works on UTF-16 units, which lets two \U escapes forming a
// surrogate pair stand side by side before the whole token is converted.
class StringsParser {
public:
    explicit StringsParser(std::u16string text) : s_(std::move(text)) {}

    // Any syntax error discards the entries read so far. Text with nothing but spaces and comments
    // gives an empty table, not a failure.
    std::optional<std::map<std::string, std::string>> parse() {
        std::map<std::string, std::string> table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            if (i_ >= s_.size()) break;
            auto key = token();
            if (!key) return std::nullopt;
            if (!skipSpaceAndComments()) return std::nullopt;
            if (i_ < s_.size() && s_[i_] == ';') {  // "key"; means key = key
                ++i_;
                table[*key] = *key;
                continue;
            }
            if (i_ >= s_.size() || s_[i_] != '=') return std::nullopt;
            ++i_;
            if (!skipSpaceAndComments()) return std::nullopt;
            auto value = token();
            if (!value) return std::nullopt;
            if (!skipSpaceAndComments()) return std::nullopt;
            if (i_ >= s_.size() || s_[i_] != ';') return std::nullopt;
            ++i_;
            // A key that occurs twice keeps its last value.
            table[*key] = *value;
        }
        return table;
    }

private:
    // Answers false only for a block comment that is never closed. Reaching the end of the text is
    // true, so callers check i_ themselves before they read on.
    bool skipSpaceAndComments() {
        while (i_ < s_.size()) {
            char16_t c = s_[i_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xFEFF) {
                ++i_;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
                auto end = s_.find(u"*/", i_ + 2);
                if (end == std::u16string::npos) return false;
                i_ = end + 2;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else {
                break;
            }
        }
        return true;
    }

    // The slash belongs to bare words, so comments start only between tokens: an unquoted a//b is
    // read as one word.
    static bool isBareChar(char16_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '.' || c == '$' || c == ':' || c == '/' || c == '-';
    }

    static int hexValue(char16_t c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads one quoted or bare word and leaves i_ just behind it. A quoted word may be empty, a
    // bare one may not.
    std::optional<std::string> token() {
        if (i_ >= s_.size()) return std::nullopt;
        std::u16string out;
        if (s_[i_] != '"') {
            while (i_ < s_.size() && isBareChar(s_[i_])) out.push_back(s_[i_++]);
            if (out.empty()) return std::nullopt;
            return fromUtf16(out);
        }
        ++i_;
        while (i_ < s_.size() && s_[i_] != '"') {
            char16_t c = s_[i_++];
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) return std::nullopt;
            char16_t e = s_[i_++];
            switch (e) {
                case 'n': out.push_back('\n'); break;
                case 't': out.push_back('\t'); break;
                case 'r': out.push_back('\r'); break;
                case 'a': out.push_back('\a'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'v': out.push_back('\v'); break;
                case 'U':
                case 'u': {
                    unsigned v = 0;
                    int k = 0;
                    // Takes one to four hex digits and stops at the first other character: \U41
                    // followed by a space gives 4, then 4 * 16 + 1 = 65, the letter A. No digit at
                    // all is an error.
                    for (; k < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0; ++k) v = v * 16 + hexValue(s_[i_++]);
                    if (k == 0) return std::nullopt;
                    out.push_back(static_cast<char16_t>(v));
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // An octal escape has one to three digits: \101 runs through 1, 8 and 65,
                        // again the letter A. The largest, \777, is 511 and fits one unit.
                        unsigned v = e - '0';
                        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
                            v = v * 8 + (s_[i_++] - '0');
                        out.push_back(static_cast<char16_t>(v));
                    } else {
                        out.push_back(e);  // \" \\ and any other escaped character
                    }
            }
        }
        if (i_ >= s_.size()) return std::nullopt;  // unterminated string
        ++i_;
        return fromUtf16(out);
    }

    std::u16string s_;
    std::size_t i_ = 0;
};

// The first bytes choose the decoding. After FF FE the low byte comes first, so 41 00 is the
// letter A; after FE FF the same letter is 00 41. An odd byte at the end is dropped.
std::u16string decodeText(const std::string& bytes) {
    auto b = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        bool little = b[0] == 0xFF;
        std::u16string out;
        out.reserve(n / 2);
        for (std::size_t i = 2; i + 1 < n; i += 2)
            out.push_back(static_cast<char16_t>(little ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1])));
        return out;
    }
    // Without a UTF-16 mark the bytes go to toUtf16(), less the three-byte UTF-8 mark, which would
    // otherwise end up in the text.
    std::size_t start = (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;
    return toUtf16(std::string_view(bytes).substr(start));
}

}  // namespace

std::optional<std::map<std::string, std::string>> parseStrings(const std::string& bytes) {
    return StringsParser(decodeText(bytes)).parse();
}

}  // namespace core::PropertyList
