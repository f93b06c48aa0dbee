/*
 * Signs text with HMAC-SHA1 and returns the digest as Base64.
 */
#include "OASignatureProviding.h"

#include "OADigest.h"

std::string OAHMAC_SHA1SignatureProvider::signClearText(const std::string& text, const std::string& secret) const {
    unsigned char digest[20];
    hmac_sha1(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
              reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
    // A 20-byte digest makes 28 characters, too short for a line break, so 32 are enough; no
    // terminating zero is written, hence the explicit size.
    char encoded[32];
    std::size_t size = sizeof encoded;
    if (!Base64EncodeData(digest, sizeof digest, encoded, &size)) return {};
    return std::string(encoded, size);
}
