/*
 * Lets a request sign itself without knowing the method: it sends name() as the signature method,
 * signs that name along with the rest, and passes signClearText the base string and the joined
 * secrets.
 */
#pragma once
// The two signature methods: HMAC-SHA1 (Base64 of the digest) and PLAINTEXT (the key itself).
#include <string>

class OASignatureProviding {
public:
    virtual ~OASignatureProviding() = default;
    virtual std::string name() const = 0;
    virtual std::string signClearText(const std::string& text, const std::string& secret) const = 0;
};

class OAHMAC_SHA1SignatureProvider : public OASignatureProviding {
public:
    std::string name() const override { return "HMAC-SHA1"; }
    std::string signClearText(const std::string& text, const std::string& secret) const override;
};

class OAPlaintextSignatureProvider : public OASignatureProviding {
public:
    std::string name() const override { return "PLAINTEXT"; }
    // The text plays no part here, so the signature is the same for each request with these
    // secrets.
    std::string signClearText(const std::string&, const std::string& secret) const override { return secret; }
};
