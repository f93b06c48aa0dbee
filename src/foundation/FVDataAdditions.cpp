/*
 * Converts bytes to Base64 text and back. Encoding takes three bytes at a time as one 24-bit
 * number and cuts it into four 6-bit alphabet indexes; decoding looks characters up in a reverse
 * table built from the same alphabet and packs four values into three bytes. Both directions treat
 * a short last group separately.
 */
#include "FVDataAdditions.h"

#include <array>
#include <cstdint>

namespace FVDataAdditions {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies above the real values 0 to 63; zero could not mark a gap, because it is the value of 'A'.
constexpr std::uint8_t kInvalid = 127;

// Built once, on first use; afterwards only read, so any thread may decode.
const std::array<std::uint8_t, 256>& decodingTable() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> t{};
        t.fill(kInvalid);
        for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
        return t;
    }();
    return table;
}

// The C library's white space in the C locale.
bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string base64Encoding(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and spoil the higher bits.
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One byte left gives two characters and "==", two give three and "=": "M" (0x4D) has
        // indexes 19 and 16, hence "TQ==".
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encoding(const core::Data& data) {
    return base64Encoding(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::optional<core::Data> dataWithBase64EncodedString(std::string_view text) {
    const auto& table = decodingTable();
    core::Data out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint8_t group[4];
    int count = 0;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c > 127) return std::nullopt;
        if (isSpace(c) || c == '=') continue;
        const std::uint8_t v = table[c];
        if (v == kInvalid) return std::nullopt;
        group[count++] = v;
        if (count == 4) {
            out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<std::uint8_t>((group[1] << 4) | (group[2] >> 2)));
            out.push_back(static_cast<std::uint8_t>((group[2] << 6) | group[3]));
            count = 0;
        }
    }
    // A lone character carries six bits, too few for a byte. Two carry one byte and three carry
    // two: "TQ" is 19 and 16, so 19 * 4 + 1 = 77, the letter M.
    if (count == 1) return std::nullopt;
    if (count >= 2) out.push_back(static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4)));
    if (count == 3) out.push_back(static_cast<std::uint8_t>((group[1] << 4) | (group[2] >> 2)));
    return out;
}

}  // namespace FVDataAdditions
