/*
 * Computes SHA-1 digests, HMAC-SHA1 signatures and line-broken Base64 text. A digest runs through
 * init, any number of updates and one final call; updates collect input into 64-byte blocks, and
 * each full block is mixed into the five state words. The HMAC runs two such digests, one inside
 * the other. The Base64 part is separate and checks the output size before it writes.
 */
#include "OADigest.h"

#include <cstring>
#include <string_view>

#include "FVDataAdditions.h"

namespace {

// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the calls here use 1, 5 and
// 30.
constexpr std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
constexpr std::size_t kLineLength = 72;

}  // namespace

void SHA1Init(SHA1_CTX* c) {
    c->state[0] = 0x67452301u;
    c->state[1] = 0xEFCDAB89u;
    c->state[2] = 0x98BADCFEu;
    c->state[3] = 0x10325476u;
    c->state[4] = 0xC3D2E1F0u;
    c->count = 0;
    std::memset(c->buffer, 0, sizeof c->buffer);
}

void SHA1Transform(std::uint32_t state[5], const unsigned char block[64]) {
    std::uint32_t w[80];
    // Words are read high byte first whatever the machine's byte order: 61 62 63 80 (hex) becomes
    // 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        // Unsigned sums wrap modulo 2^32, which the algorithm relies on; a signed type would break
        // it.
        const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// The fill level of the buffer is not stored but derived from count. With 60 bytes held and 10
// more coming, 4 complete the block, it is hashed, and the other 6 start the next one.
void SHA1Update(SHA1_CTX* c, const unsigned char* data, std::size_t length) {
    std::size_t used = static_cast<std::size_t>((c->count / 8) % 64);
    c->count += static_cast<std::uint64_t>(length) * 8;
    std::size_t i = 0;
    if (used + length >= 64) {
        i = 64 - used;
        std::memcpy(c->buffer + used, data, i);
        SHA1Transform(c->state, c->buffer);
        // Whole blocks are hashed straight from the input; only the tail of fewer than 64 bytes is
        // copied to the buffer.
        for (; i + 63 < length; i += 64) SHA1Transform(c->state, data + i);
        used = 0;
    }
    std::memcpy(c->buffer + used, data + i, length - i);
}

void SHA1Final(unsigned char digest[20], SHA1_CTX* c) {
    unsigned char length[8];
    // The length must be saved before padding, because the updates below raise count too.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(c->count >> (56 - 8 * i));
    const unsigned char pad = 0x80, zero = 0;
    // A 3-byte message gets 0x80, 52 zeros and the 8 length bytes, 64 in all. A 60-byte one has no
    // room left for the length, so its zeros run on to byte 56 of a second block.
    SHA1Update(c, &pad, 1);
    while ((c->count / 8) % 64 != 56) SHA1Update(c, &zero, 1);
    SHA1Update(c, length, 8);
    for (int i = 0; i < 20; ++i) digest[i] = static_cast<unsigned char>(c->state[i / 4] >> (24 - 8 * (i % 4)));
    std::memset(c, 0, sizeof *c);
}

void hmac_sha1(const unsigned char* text, std::size_t textLength, const unsigned char* key, std::size_t keyLength,
               unsigned char digest[20]) {
    unsigned char block[64] = {};
    // A long key shrinks to its 20-byte digest and the rest of the block stays zero; a key of
    // exactly 64 bytes is used as it is.
    if (keyLength > 64) {
        SHA1_CTX c;
        SHA1Init(&c);
        SHA1Update(&c, key, keyLength);
        SHA1Final(block, &c);
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }
    unsigned char ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        ipad[i] = block[i] ^ 0x36;
        opad[i] = block[i] ^ 0x5c;
    }
    unsigned char inner[20];
    SHA1_CTX c;
    SHA1Init(&c);
    SHA1Update(&c, ipad, 64);
    SHA1Update(&c, text, textLength);
    SHA1Final(inner, &c);
    SHA1Init(&c);
    SHA1Update(&c, opad, 64);
    SHA1Update(&c, inner, 20);
    SHA1Final(digest, &c);
}

std::size_t EstimateBas64EncodedDataSize(std::size_t length) {
    // 20 bytes give 28 characters and no break; 55 bytes give 76 characters and one break, so 78.
    const std::size_t n = 4 * ((length + 2) / 3);
    return n + 2 * (n / kLineLength);
}

bool Base64EncodeData(const void* input, std::size_t length, char* output, std::size_t* outputSize) {
    const std::size_t needed = EstimateBas64EncodedDataSize(length);
    if (!outputSize || needed > *outputSize) return false;
    // Each 54 input bytes make one full line of 72 characters.
    const auto* bytes = static_cast<const char*>(input);
    std::size_t written = 0;
    // 54 is a multiple of 3, so padding can occur only in the last line. A last line that is
    // exactly full gets its break too, as the estimate counts it.
    for (std::size_t at = 0; at < length; at += 54) {
        const std::string line =
            FVDataAdditions::base64Encoding(std::string_view(bytes + at, std::min<std::size_t>(54, length - at)));
        std::memcpy(output + written, line.data(), line.size());
        written += line.size();
        if (line.size() == kLineLength) {
            output[written++] = '\r';
            output[written++] = '\n';
        }
    }
    *outputSize = needed;
    return true;
}
