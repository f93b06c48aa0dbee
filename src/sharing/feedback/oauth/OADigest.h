#pragma once
// The hashing and encoding the HMAC-SHA1 signature needs: SHA-1 (FIPS 180-1), HMAC over
// SHA-1 (RFC 2104) and Base64 (RFC 4648) with a line break after every 72 characters.
#include <cstddef>
#include <cstdint>

struct SHA1_CTX {
    std::uint32_t state[5];
    std::uint64_t count;  // bits hashed so far
    unsigned char buffer[64];
};

void SHA1Init(SHA1_CTX* context);
void SHA1Update(SHA1_CTX* context, const unsigned char* data, std::size_t length);
// Writes the 20-byte digest and clears the context.
void SHA1Final(unsigned char digest[20], SHA1_CTX* context);
void SHA1Transform(std::uint32_t state[5], const unsigned char block[64]);

// A key longer than the 64-byte block is hashed first.
void hmac_sha1(const unsigned char* text, std::size_t textLength, const unsigned char* key, std::size_t keyLength,
               unsigned char digest[20]);

// The bytes Base64EncodeData writes for length input bytes, line breaks included.
std::size_t EstimateBas64EncodedDataSize(std::size_t length);
// Writes nothing and answers false when the output cannot hold the estimate; otherwise sets
// outputSize to it and answers true.
bool Base64EncodeData(const void* input, std::size_t length, char* output, std::size_t* outputSize);
