// OAuth 1.0 signing against the published vectors (FIPS 180-1, RFC 2202, RFC 4648,
// RFC 5849), the parameters, token replies and storage, and the two fetchers.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "FVDataAdditions.h"
#include "OAuthCheck.h"
#include "RecordingServer.h"
#include "Settling.h"
#include "feedback/oauth/OADataFetcher.h"
#include "feedback/oauth/OADigest.h"
#include "feedback/oauth/OAMutableURLRequest.h"
#include "feedback/oauth/OARequestParameter.h"
#include "feedback/oauth/OAToken.h"
#include "platform/core/MainLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/Keychain.h"

namespace {

using OAURLEncodingAdditions::URLEncodedString;

// Writes two lowercase digits for each byte, the high half first, so a 20-byte digest becomes the
// 40 characters in which the vectors are written. The bytes are unsigned, which keeps the shifted
// index between 0 and 15.
std::string hex(const unsigned char* bytes, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Hashes a text in one piece. The context has to go through Init, Update and Final in this order,
// and Final fills exactly 20 bytes.
std::string sha1(const std::string& text) {
    SHA1_CTX c;
    SHA1Init(&c);
    SHA1Update(&c, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    unsigned char digest[20];
    SHA1Final(digest, &c);
    return hex(digest, 20);
}

// Takes the key first, as the vectors are quoted, while hmac_sha1 wants the text first and the key
// after it. Swapping them would still compile and give a wrong digest.
std::string hmac(const std::string& key, const std::string& text) {
    unsigned char digest[20];
    hmac_sha1(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
              reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return hex(digest, 20);
}

TEST(OAuthDigest, SHA1AndHMACVectors) {
    EXPECT_EQ(sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    // A million "a", fed in uneven pieces.
    SHA1_CTX c;
    SHA1Init(&c);
    // SHA-1 works on blocks of 64 bytes, and 997 is no multiple of that, so the updates begin and
    // end in the middle of blocks. This exercises the carrying over of a partly filled block from
    // one call to the next.
    const std::string piece(997, 'a');
    std::size_t left = 1000000;
    while (left) {
        // The pieces do not divide the million evenly: 1003 of them make 999991 bytes, and the
        // last update takes the remaining 9.
        const std::size_t n = std::min(left, piece.size());
        SHA1Update(&c, reinterpret_cast<const unsigned char*>(piece.data()), n);
        left -= n;
    }
    unsigned char digest[20];
    SHA1Final(digest, &c);
    EXPECT_EQ(hex(digest, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

    EXPECT_EQ(hmac(std::string(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(hmac("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // A key of 80 bytes is longer than the 64-byte block, so HMAC has to replace it by its own
    // SHA-1 digest before padding. The shorter keys above do not reach that path.
    EXPECT_EQ(hmac(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "aa4ae5e15272d00e95705637ce8a3b55ed402112");
    EXPECT_EQ(
        hmac(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
        "e8e99d0f45237d786d6bbaa7965c7808bbff1a91");
}

// Encodes through a buffer of the estimated size. The size goes in as the room available and comes
// back as the length written, so the text is cut to it afterwards; the estimate may be larger than
// what is needed.
std::string base64(const std::string& input) {
    std::string out(EstimateBas64EncodedDataSize(input.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(Base64EncodeData(input.data(), input.size(), out.data(), &size));
    out.resize(size);
    return out;
}

TEST(OAuthDigest, Base64Vectors) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out) << in;
    EXPECT_EQ(EstimateBas64EncodedDataSize(0), 0u);
    EXPECT_EQ(EstimateBas64EncodedDataSize(1), 4u);
    // The estimate includes room for a line break: 54 bytes make 72 characters, plus 2 gives 74;
    // 57 bytes make 76 characters, plus 2 gives 78.
    EXPECT_EQ(EstimateBas64EncodedDataSize(54), 74u);
    EXPECT_EQ(EstimateBas64EncodedDataSize(57), 78u);
    const std::string input(57, 'x');
    const std::string encoded = base64(input);
    ASSERT_EQ(encoded.size(), 78u);
    // The encoder breaks the line after 72 characters, so the 76 characters of this input are
    // split into 72 and 4. With the break cut out, the text must equal that of the other encoder,
    // which writes none.
    EXPECT_EQ(encoded.substr(72, 2), "\r\n");
    EXPECT_EQ(encoded.substr(0, 72) + encoded.substr(74), FVDataAdditions::base64Encoding(input));
    // One byte less than the 78 needed. The call has to refuse before it writes anything, and it
    // leaves the size as it was passed in.
    std::string buffer(77, '#');
    std::size_t size = buffer.size();
    EXPECT_FALSE(Base64EncodeData(input.data(), input.size(), buffer.data(), &size));
    EXPECT_EQ(buffer, std::string(77, '#')) << "a short buffer is left as it was";
    EXPECT_EQ(size, 77u);
}

TEST(OAuthSigning, PercentEncoding) {
    // Letters, digits and these four marks pass unchanged. Everything in the next text is escaped
    // with uppercase hex digits, and "é" byte by byte as UTF-8; the signature depends on this
    // exact spelling.
    EXPECT_EQ(URLEncodedString("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(URLEncodedString(" !*'();:@&=+$,/?%#[]é"),
              "%20%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%C3%A9");
}

// Builds the request of the RFC's photo example. Nonce and timestamp are given, not generated,
// because the signature covers both and could not be compared with a fixed text otherwise. With a
// null signature provider the request signs with HMAC-SHA1.
OAMutableURLRequest photosRequest(std::optional<OAToken> token = OAToken("nnpp935s01sl7vtp", "pfsferu6ol9j7j98")) {
    return OAMutableURLRequest(
        *net::URL::withString("http://photos.example.net/photos?file=vacation.jpg&size=original"),
        OAConsumer{"dpf43f3p2l4k3l03", "kd94hf93k423kf44"}, token, "Photos", nullptr, "chapoH", "137131202");
}

TEST(OAuthSigning, RFC5849Example) {
    // This base string has no oauth_version, which our requests do send. It therefore checks the
    // signature provider alone; the request is compared with its own base string below.
    const std::string rfcBase =
        "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%"
        "26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_token%"
        "3Dnnpp935s01sl7vtp%26size%3Doriginal";
    // The signing key is the consumer secret and the token secret, each escaped and then joined by
    // a bare "&".
    const std::string key = URLEncodedString("kd94hf93k423kf44") + "&" + URLEncodedString("pfsferu6ol9j7j98");
    EXPECT_EQ(OAHMAC_SHA1SignatureProvider().signClearText(rfcBase, key), "MdpQcU8iPSUjWoN/UDMsK2sui9I=");

    auto request = photosRequest();
    // The same as the one above except for oauth_version=1.0, which sorts between oauth_token and
    // size. That one pair changes the signature, so the two expected signatures differ.
    const std::string ours =
        "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpf43f3p2l4k3l03%"
        "26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202%26oauth_token%"
        "3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal";
    EXPECT_EQ(request.signatureBaseString(), ours);
    // Computes the signature and writes the Authorization header, so both are read after this
    // call. The base string can be had before it.
    request.prepare();
    EXPECT_EQ(request.signature(), "1IAE9RzK+DqSqVTdQ/0zWANXVzs=");
    // The signature is escaped once more inside the header: its "+", "/" and "=" appear as %2B,
    // %2F and %3D.
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"),
              "OAuth realm=\"Photos\", oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_token=\"nnpp935s01sl7vtp\", "
              "oauth_signature_method=\"HMAC-SHA1\", oauth_signature=\"1IAE9RzK%2BDqSqVTdQ%2F0zWANXVzs%3D\", "
              "oauth_timestamp=\"137131202\", oauth_nonce=\"chapoH\", oauth_version=\"1.0\"");
    EXPECT_EQ(request.url().absoluteString(), "http://photos.example.net/photos?file=vacation.jpg&size=original")
        << "the OAuth values go only into the header";

    // A token reply with the key and secret expected from it. An empty text stands for a field
    // that the reply did not supply.
    struct Reply {
        std::string body;
        std::string key, secret;
    };
    const std::vector<Reply> replies = {
        {"oauth_token=hh8y41x9cueuliin&oauth_token_secret=hdro6908p8h5va26&oauth_callback_confirmed=true",
         "hh8y41x9cueuliin", "hdro6908p8h5va26"},
        {"oauth_callback_confirmed=true&oauth_token_secret=hdro6908p8h5va26&oauth_token=hh8y41x9cueuliin",
         "hh8y41x9cueuliin", "hdro6908p8h5va26"},
        {"oauth_token=nnpp935s01sl7vtp&oauth_token_secret=pfsferu6ol9j7j98", "nnpp935s01sl7vtp", "pfsferu6ol9j7j98"},
        // Malformed replies: nothing thrown, the missing field stays unset.
        {"", "", ""},
        {"oauth_token&oauth_token_secret=s", "", "s"},
        {"oauth_token=\xC3\x28&x=1", "\xC3\x28", ""},
        {"oauth_token_secret=only", "", "only"},
        {"oauth_token=only", "only", ""},
    };
    // Fields are found by name, so their order and extra fields make no difference. A name without
    // "=" supplies nothing, and bytes that are not valid UTF-8 are kept as they came.
    for (const auto& r : replies) {
        SCOPED_TRACE(r.body);
        OAToken token;
        EXPECT_NO_THROW(token = OAToken::initWithHTTPResponseBody(r.body));
        EXPECT_EQ(token.key, r.key);
        EXPECT_EQ(token.secret, r.secret);
    }
}

TEST(OAuthSigning, Plaintext) {
    auto plain = std::make_shared<OAPlaintextSignatureProvider>();
    OAMutableURLRequest noToken(*net::URL::withString("https://api.example.org/me"), OAConsumer{"key", "ja893SD9"},
                                std::nullopt, "", plain);
    noToken.prepare();
    // The plain signature is the consumer secret, "&" and the token secret. The "&" stays when
    // there is no token, so the text ends in it.
    EXPECT_EQ(noToken.signature(), "ja893SD9&");
    const std::string header = noToken.valueForHTTPHeaderField("Authorization");
    EXPECT_NE(header.find("oauth_signature=\"ja893SD9%26\""), std::string::npos) << header;
    EXPECT_NE(header.find("realm=\"\""), std::string::npos) << "the realm is there even when empty";
    // Without a token the parameter is left out altogether, not sent empty. Header and base string
    // have to agree on this, since the receiver rebuilds the base string from what was sent.
    EXPECT_EQ(header.find("oauth_token"), std::string::npos);
    EXPECT_EQ(noToken.signatureBaseString().find("oauth_token"), std::string::npos);

    OAMutableURLRequest withToken(*net::URL::withString("https://api.example.org/me"), OAConsumer{"key", "ja893SD9"},
                                  OAToken("t", "xyz4992k83j47x0b"), "", plain);
    withToken.prepare();
    // With a token its secret follows the "&". In the header that "&" is escaped as %26.
    EXPECT_EQ(withToken.signature(), "ja893SD9&xyz4992k83j47x0b");
    EXPECT_NE(
        withToken.valueForHTTPHeaderField("Authorization").find("oauth_signature=\"ja893SD9%26xyz4992k83j47x0b\""),
        std::string::npos);
}

// Gives the request's own parameters in the order in which they are signed, leaving out those that
// begin with "oauth_". Decoding once removes only the layer the base string added, so the pairs
// keep their own escapes: a%3D1%252B1 becomes a=1%2B1.
std::vector<std::string> signedPairs(const OAMutableURLRequest& request) {
    // The base string's third part, decoded once, split into its pairs.
    const std::string base = request.signatureBaseString();
    // Any "&" inside the third part is escaped there, so the last bare "&" is the one in front of
    // it.
    const std::string joined = OAURLEncodingAdditions::URLDecodedString(base.substr(base.rfind('&') + 1));
    std::vector<std::string> pairs;
    std::size_t start = 0;
    for (;;) {
        // After the last "&" the search finds nothing and the end is set to the length of the
        // text. The last pair is thus still handled before the loop stops.
        const std::size_t end = std::min(joined.find('&', start), joined.size());
        const std::string pair = joined.substr(start, end - start);
        if (pair.rfind("oauth_", 0) != 0) pairs.push_back(pair);
        if (end == joined.size()) break;
        start = end + 1;
    }
    return pairs;
}

TEST(OAuthSigning, Parameters) {
    const OAConsumer consumer{"ck", "cs"};
    // GET: exactly the query.
    OAMutableURLRequest get(*net::URL::withString("http://h.example/p?b=2&a=1+1&c=x%3Dy"), consumer);
    // The values are decoded and escaped again before signing. A "+" in the query is read as a
    // plus sign, not as a space, and so is signed as %2B.
    EXPECT_EQ(signedPairs(get), (std::vector<std::string>{"a=1%2B1", "b=2", "c=x%3Dy"})) << "\"+\" stays \"+\"";

    // POST: the form body, never the query.
    OAMutableURLRequest post(*net::URL::withString("http://h.example/p?q=ignored"), consumer);
    // The method has to be set before the parameters: on a POST they go into the form body, on a
    // GET the same call rewrites the query.
    post.setHTTPMethod("POST");
    OAParameterAdditions::setParameters(post, {OARequestParameter("v", "a b&c=d+e/f~g é")});
    const std::string body(post.httpBody().begin(), post.httpBody().end());
    EXPECT_EQ(body, "v=a%20b%26c%3Dd%2Be%2Ff~g%20%C3%A9");
    // The length counts the bytes of the escaped body, not the characters of the original value.
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(post.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(signedPairs(post), (std::vector<std::string>{"v=a%20b%26c%3Dd%2Be%2Ff~g%20%C3%A9"}));
    EXPECT_NE(post.signatureBaseString().find("v%3Da%2520b%2526c%253Dd%252Be%252Ff~g%2520%25C3%25A9"),
              std::string::npos)
        << "encoded once in the body and again in the base string";

    struct Case {
        std::string query;
        std::vector<std::pair<std::string, std::string>> parsed;
    };
    // A second "=" ends the value, so "a=b=c" gives "b". A name without "=" has an empty value. An
    // escape that is no hex number, or that does not decode to valid UTF-8, stays as it was
    // written. The order of the body is kept.
    const std::vector<Case> cases = {
        {"a=b=c", {{"a", "b"}}},
        {"flag", {{"flag", ""}}},
        {"x=%ZZ&y=%C3", {{"x", "%ZZ"}, {"y", "%C3"}}},
        {"a=1&a1=2", {{"a", "1"}, {"a1", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Read back from a form body, where any text can stand.
        OAMutableURLRequest r(*net::URL::withString("http://h.example/p"), consumer);
        r.setHTTPMethod("POST");
        r.setHTTPBody(core::Data(c.query.begin(), c.query.end()));
        auto params = OAParameterAdditions::parameters(r);
        ASSERT_TRUE(params);
        std::vector<std::pair<std::string, std::string>> parsed;
        for (const auto& p : *params) parsed.emplace_back(p.name(), p.value());
        EXPECT_EQ(parsed, c.parsed);
        // Signing must cope with these odd bodies as well, not just reading them.
        EXPECT_NO_THROW(r.prepare());
    }
    OAMutableURLRequest sorted(*net::URL::withString("http://h.example/p?a=1&a1=2"), consumer);
    EXPECT_EQ(signedPairs(sorted), (std::vector<std::string>{"a1=2", "a=1"})) << "\"1\" comes before \"=\"";

    // A GET's parameters replace its query.
    OAMutableURLRequest replaced(*net::URL::withString("http://h.example/p?old=1"), consumer);
    OAParameterAdditions::setParameters(replaced, {OARequestParameter("n", "a&b")});
    EXPECT_EQ(replaced.url().absoluteString(), "http://h.example/p?n=a%26b");
}

TEST(OAuthSigning, StorageNonceAndTimestamp) {
    auto& defaults = core::UserDefaults::standard();
    // The keyring outlives the process, so a token left by an earlier run is removed before the
    // test expects to find none.
    OAToken::removeWithServiceProviderName("P", "accessToken");
    EXPECT_FALSE(OAToken::initWithUserDefaultsUsingServiceProviderName("P", "accessToken"));
    EXPECT_EQ(OAToken("k", "s").storeInUserDefaultsWithServiceProviderName("P", "accessToken"), 0);
    // A token is a login: it goes to the keyring, never to the settings file.
    EXPECT_TRUE(defaults.objectForKey("OAUTH_accessToken_P_KEY").isNull());
    EXPECT_TRUE(defaults.objectForKey("OAUTH_accessToken_P_SECRET").isNull());
    // The token is a single keyring item: the service is made from the token's name and the
    // provider, the account is the token key, and the data is the secret.
    sec::KeychainQuery stored;
    stored.service = "OAUTH_accessToken_P";
    sec::KeychainItem item;
    ASSERT_EQ(sec::Keychain::shared().copyMatching(stored, true, item), sec::Success);
    EXPECT_EQ(item.account.value_or(""), "k");
    EXPECT_EQ(item.data, core::Data({'s'}));
    defaults.reload();
    auto read = OAToken::initWithUserDefaultsUsingServiceProviderName("P", "accessToken");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->key, "k");
    EXPECT_EQ(read->secret, "s");
    // Storing again under the same names replaces the token, even though its key, and with it the
    // account, has changed from "k" to "k2". Otherwise the read below could return the old secret.
    EXPECT_EQ(OAToken("k2", "s2").storeInUserDefaultsWithServiceProviderName("P", "accessToken"), 0);
    EXPECT_EQ(OAToken::initWithUserDefaultsUsingServiceProviderName("P", "accessToken")->secret, "s2");
    OAToken::removeWithServiceProviderName("P", "accessToken");
    EXPECT_FALSE(OAToken::initWithUserDefaultsUsingServiceProviderName("P", "accessToken"));

    // One that an older run left in the settings file moves to the keyring when first read.
    defaults.setObject(core::Value("ok"), "OAUTH_accessToken_P_KEY");
    defaults.setObject(core::Value("os"), "OAUTH_accessToken_P_SECRET");
    // This first read returns the token and also empties both settings entries, so the next read
    // can be answered only from the keyring.
    read = OAToken::initWithUserDefaultsUsingServiceProviderName("P", "accessToken");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->key + "/" + read->secret, "ok/os");
    EXPECT_TRUE(defaults.objectForKey("OAUTH_accessToken_P_KEY").isNull());
    EXPECT_TRUE(defaults.objectForKey("OAUTH_accessToken_P_SECRET").isNull());
    read = OAToken::initWithUserDefaultsUsingServiceProviderName("P", "accessToken");
    ASSERT_TRUE(read) << "kept in the keyring";
    EXPECT_EQ(read->key + "/" + read->secret, "ok/os");
    OAToken::removeWithServiceProviderName("P", "accessToken");

    OAMutableURLRequest request(*net::URL::withString("http://h.example/p"), OAConsumer{"ck", "cs"});
    // A generated nonce has the form of a UUID: 36 characters, with dashes at 8, 13, 18 and 23 and
    // uppercase hex digits between them.
    const std::string nonce = request.nonce();
    ASSERT_EQ(nonce.size(), 36u);
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(nonce[i], '-');
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(nonce[i])) || (nonce[i] >= 'A' && nonce[i] <= 'F'))
                << nonce;
    }
    // The timestamp is a decimal count of Unix seconds. Two seconds of difference are allowed, as
    // the clock is read a second time here.
    EXPECT_LE(std::llabs(std::stoll(request.timestamp()) - static_cast<long long>(std::time(nullptr))), 2);
    request.prepare();
    const std::string first = request.valueForHTTPHeaderField("Authorization");
    // Preparing again must give the same header. Nonce and timestamp therefore belong to the
    // request and are not drawn anew on each call, and the first signature does not find its way
    // into the second.
    request.prepare();
    EXPECT_EQ(request.valueForHTTPHeaderField("Authorization"), first);
    EXPECT_NE(OAMutableURLRequest(*net::URL::withString("http://h.example/p"), OAConsumer{"ck", "cs"}).nonce(), nonce);
}

TEST(OAuthFetchers, AsynchronousFetcher) {
    // The path chooses the behaviour: "/399" and "/400" answer with that status, "/stall" holds
    // the reply back, and others get 200. The body names the path, so a test can tell which reply
    // it received.
    testsupport::RecordingServer server([](const testsupport::RecordedRequest& r) {
        testsupport::RecordedReply reply;
        reply.status = r.path == "/399" ? 399 : r.path == "/400" ? 400 : 200;
        reply.body = "body of " + r.path;
        reply.stall = r.path == "/stall";
        return reply;
    });
    const OAConsumer consumer{"ck", "cs"};
    const OAToken token("tk", "ts");
    // What the two callbacks reported. Finished and failed are kept apart, so a test can see which
    // of them ran, or that neither did.
    struct Outcome {
        bool finished = false, failed = false, succeeded = false;
        std::string body;
        std::optional<core::Error> error;
    };
    // Builds a signed POST fetcher without starting it. The callbacks write into the outcome by
    // reference, so the caller declares the outcome before the fetcher and keeps both until the
    // fetch is over.
    auto fetch = [&](const net::URL& url, Outcome& out) {
        auto request = std::make_shared<OAMutableURLRequest>(url, consumer, token);
        request->setHTTPMethod("POST");
        OAParameterAdditions::setParameters(*request, {OARequestParameter("topic[subject]", "Q&A é")});
        return std::make_shared<OAAsynchronousDataFetcher>(
            request,
            [&out](const OAServiceTicket& ticket, const core::Data& data) {
                out.finished = true;
                out.succeeded = ticket.didSucceed;
                out.body.assign(data.begin(), data.end());
            },
            [&out](const OAServiceTicket&, const std::optional<core::Error>& error) {
                out.failed = true;
                out.error = error;
            });
    };
    // The two statuses on either side of the limit. An error status is still a finished fetch with
    // its body delivered; just didSucceed turns false from 400 on.
    for (int status : {399, 400}) {
        Outcome out;
        auto fetcher = fetch(server.url("/" + std::to_string(status)), out);
        fetcher->start();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return out.finished || out.failed; }, 20));
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.succeeded, status < 400);
        EXPECT_EQ(out.body, "body of /" + std::to_string(status));
    }
    auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    // The parameter name is escaped like the value, so its brackets arrive as %5B and %5D.
    EXPECT_EQ(received[0].body, "topic%5Bsubject%5D=Q%26A%20%C3%A9");
    // The check uses the request as the server received it, so it also covers what happened to
    // header and body on the way.
    EXPECT_TRUE(signatureMatches(received[0], server.base(), consumer, token)) << received[0].header("Authorization");

    {
        Outcome out;
        // Nothing listens on this port. Without an HTTP reply the fetch goes to the failure
        // callback, unlike the status 400 above.
        auto fetcher = fetch(*net::URL::withString("http://127.0.0.1:9/closed"), out);
        fetcher->start();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return out.finished || out.failed; }, 20));
        EXPECT_TRUE(out.failed);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->code, -1004);
    }
    {
        Outcome out;
        // A scheme that cannot be loaded is reported through the failure callback too, not thrown
        // out of start().
        auto fetcher = fetch(*net::URL::withString("gopher://127.0.0.1/x"), out);
        fetcher->start();
        ASSERT_TRUE(core::runMainLoopUntil([&] { return out.finished || out.failed; }, 10));
        EXPECT_TRUE(out.failed);
        ASSERT_TRUE(out.error);
        EXPECT_EQ(out.error->domain, "NSURLErrorDomain");
        EXPECT_EQ(out.error->code, -1002);
    }
    {
        Outcome out;
        auto fetcher = fetch(server.url("/stall"), out);
        fetcher->start();
        // The third request is this one: the two status fetches came before it, and the closed
        // port and the gopher address never reached this server. Waiting for it makes sure the
        // cancel hits a fetch that is under way.
        ASSERT_TRUE(core::runMainLoopUntil([&] { return server.requests().size() == 3; }, 20));
        fetcher->cancel();
        ASSERT_TRUE(testsupport::waitUntilIdle());  // what the cancel would set off comes through the loop
        EXPECT_FALSE(out.finished || out.failed) << "a cancelled fetch calls nobody";
    }
}

TEST(OAuthFetchers, BlockingFetcherReturnsTheReplyToItsCaller) {
    testsupport::RecordingServer server([](const testsupport::RecordedRequest&) {
        testsupport::RecordedReply reply;
        reply.body = "{\"ok\":true}";
        return reply;
    });
    const OAConsumer consumer{"ck", "cs"};
    auto request =
        std::make_shared<OAMutableURLRequest>(server.url("/topics/3/me_too?x=1"), consumer, OAToken("tk", "ts"));
    std::string body;
    bool succeeded = false;
    // The callbacks run before this call returns. That is why they may write to local variables,
    // and why the results are checked without running the main loop.
    OADataFetcher().fetchDataWithRequest(
        request,
        [&](const OAServiceTicket& ticket, const core::Data& data) {
            succeeded = ticket.didSucceed;
            body.assign(data.begin(), data.end());
        },
        nullptr);
    // The request is a GET with a query, so the signature checked below has to cover x=1 as well.
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(body, "{\"ok\":true}");
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(signatureMatches(received[0], server.base(), consumer, OAToken("tk", "ts")));

    std::optional<core::Error> failure;
    // The failing fetch is blocking too, and hands over a ticket marked as not succeeded together
    // with the error. The finish callback may be null here because a refused connection never
    // calls it.
    OADataFetcher().fetchDataWithRequest(
        std::make_shared<OAMutableURLRequest>(*net::URL::withString("http://127.0.0.1:9/x"), consumer), nullptr,
        [&](const OAServiceTicket& ticket, const std::optional<core::Error>& error) {
            EXPECT_FALSE(ticket.didSucceed);
            failure = error;
        });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, -1004);
}

}  // namespace
