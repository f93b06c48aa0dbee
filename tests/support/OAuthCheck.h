#pragma once
// Checks the OAuth header of a request a stand-in received, with the program's own signing
// code, over what was actually received (method, address, form body).
#include <string>

#include "RecordingServer.h"
#include "feedback/oauth/OAMutableURLRequest.h"
#include "feedback/oauth/OARequestParameter.h"

namespace {

// An item of the "Authorization" header, decoded.
inline std::string oauthItem(const testsupport::RecordedRequest& received, const std::string& name) {
    const std::string header = received.header("Authorization");
    // Every item follows a space ("OAuth realm=…", ", oauth_…").
    const auto at = header.find(" " + name + "=\"");
    if (at == std::string::npos) return std::string();
    const auto start = at + name.size() + 3;
    return OAURLEncodingAdditions::URLDecodedString(header.substr(start, header.find('"', start) - start));
}

// Checks a received request's HMAC-SHA1 header with our own signing code, over what the
// server actually received.
inline bool signatureMatches(const testsupport::RecordedRequest& received, const std::string& base,
                             const OAConsumer& consumer, const OAToken& token) {
    auto item = [&](const std::string& name) { return oauthItem(received, name); };
    const std::string url = base + received.path + (received.query.empty() ? "" : "?" + received.query);
    OAMutableURLRequest rebuilt(*net::URL::withString(url), consumer, token, item("realm"), nullptr,
                                item("oauth_nonce"), item("oauth_timestamp"));
    rebuilt.setHTTPMethod(received.method);
    rebuilt.setHTTPBody(core::Data(received.body.begin(), received.body.end()));
    rebuilt.prepare();
    return !item("oauth_signature").empty() && rebuilt.signature() == item("oauth_signature");
}

}  // namespace
