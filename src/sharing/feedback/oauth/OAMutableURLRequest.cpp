/*
 * Builds the OAuth 1.0 signature of a request and puts it into the "Authorization" header. The
 * base string gathers the method, the URL without its query and the sorted parameters; prepare()
 * has the provider sign that and writes the header from the same fields. Method, URL and
 * parameters must therefore be final before prepare() runs, and a later change to them needs
 * another call.
 */
#include "OAMutableURLRequest.h"

#include <algorithm>
#include <ctime>
#include <vector>

#include "OARequestParameter.h"
#include "platform/core/Strings.h"

using OAURLEncodingAdditions::URLEncodedString;

OAMutableURLRequest::OAMutableURLRequest(const net::URL& url, OAConsumer consumer, std::optional<OAToken> token,
                                         std::string realm, std::shared_ptr<OASignatureProviding> provider)
    : OAMutableURLRequest(url, std::move(consumer), std::move(token), std::move(realm), std::move(provider),
                          core::newUUIDString(), std::to_string(static_cast<long long>(std::time(nullptr)))) {}

// Fixed nonce and timestamp make the signature repeatable. Both should hold only unreserved
// characters, because prepare() writes them into the header unescaped while the base string
// escapes them.
OAMutableURLRequest::OAMutableURLRequest(const net::URL& url, OAConsumer consumer, std::optional<OAToken> token,
                                         std::string realm, std::shared_ptr<OASignatureProviding> provider,
                                         std::string nonce, std::string timestamp)
    : net::URLRequest(url, net::CachePolicy::ReloadIgnoringLocalCacheData, kTimeout),
      consumer_(std::move(consumer)),
      token_(token.value_or(OAToken())),
      realm_(std::move(realm)),
      provider_(provider ? std::move(provider) : std::make_shared<OAHMAC_SHA1SignatureProvider>()),
      nonce_(std::move(nonce)),
      timestamp_(std::move(timestamp)) {}

std::string OAMutableURLRequest::signatureBaseString() const {
    auto pair = [](const std::string& name, const std::string& value) {
        return URLEncodedString(name) + "=" + URLEncodedString(value);
    };
    std::vector<std::string> pairs = {
        pair("oauth_consumer_key", consumer_.key), pair("oauth_signature_method", provider_->name()),
        pair("oauth_timestamp", timestamp_), pair("oauth_nonce", nonce_), pair("oauth_version", "1.0")};
    // Left out when there is no token, just as in the header; the two must agree or the receiver
    // computes another signature.
    if (!token_.key.empty()) pairs.push_back(pair("oauth_token", token_.key));
    if (auto parameters = OAParameterAdditions::parameters(*this))
        for (const auto& p : *parameters) pairs.push_back(p.URLEncodedNameValuePair());
    // Whole "name=value" texts, by byte: "a1=…" comes before "a=…".
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (const auto& p : pairs) {
        if (!joined.empty()) joined += '&';
        joined += p;
    }
    // The joined pairs are escaped a second time as a whole: a value "a b" is "a%20b" in its pair
    // and "a%2520b" here.
    return httpMethod() + "&" + URLEncodedString(OAURLEncodingAdditions::URLStringWithoutQuery(url())) + "&" +
           URLEncodedString(joined);
}

void OAMutableURLRequest::prepare() {
    // The "&" stays even without a token secret: consumer secret "cs" alone gives the key "cs&".
    const std::string key = URLEncodedString(consumer_.secret) + "&" + URLEncodedString(token_.secret);
    signature_ = provider_->signClearText(signatureBaseString(), key);
    std::string header = "OAuth realm=\"" + URLEncodedString(realm_) + "\", oauth_consumer_key=\"" +
                         URLEncodedString(consumer_.key) + "\", ";
    if (!token_.key.empty()) header += "oauth_token=\"" + URLEncodedString(token_.key) + "\", ";
    // The signature needs escaping because Base64 can hold "+", "/" and "="; a 20-byte digest, for
    // one, ends in "=", sent as "%3D".
    header += "oauth_signature_method=\"" + URLEncodedString(provider_->name()) + "\", oauth_signature=\"" +
              URLEncodedString(signature_) + "\", oauth_timestamp=\"" + timestamp_ + "\", oauth_nonce=\"" + nonce_ +
              "\", oauth_version=\"1.0\"";
    setValue(header, "Authorization");
}
