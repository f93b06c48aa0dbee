#pragma once
// A request signed with OAuth 1.0: the consumer, the token and the signature method it
// carries give it an "Authorization" header when a fetcher prepares it. Its nonce and
// timestamp are made once, with the request.
#include <memory>
#include <optional>
#include <string>

#include "OASignatureProviding.h"
#include "OAToken.h"
#include "platform/net/URLRequest.h"

class OAMutableURLRequest : public net::URLRequest {
public:
    static constexpr double kTimeout = 10.0;

    // No token: the empty one; no provider: HMAC-SHA1.
    OAMutableURLRequest(const net::URL& url, OAConsumer consumer, std::optional<OAToken> token = std::nullopt,
                        std::string realm = "", std::shared_ptr<OASignatureProviding> provider = nullptr);
    OAMutableURLRequest(const net::URL& url, OAConsumer consumer, std::optional<OAToken> token, std::string realm,
                        std::shared_ptr<OASignatureProviding> provider, std::string nonce, std::string timestamp);

    const OAConsumer& consumer() const { return consumer_; }
    const OAToken& token() const { return token_; }
    const std::string& realm() const { return realm_; }
    const OASignatureProviding& signatureProvider() const { return *provider_; }
    const std::string& signature() const { return signature_; }
    const std::string& nonce() const { return nonce_; }
    const std::string& timestamp() const { return timestamp_; }

    std::string signatureBaseString() const;
    // Signs and sets the "Authorization" header.
    void prepare();

private:
    OAConsumer consumer_;
    OAToken token_;
    std::string realm_;
    std::shared_ptr<OASignatureProviding> provider_;
    std::string signature_;
    std::string nonce_;
    std::string timestamp_;
};
