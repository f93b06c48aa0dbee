// The Facebook client against a stand-in REST server on this machine: signed calls and their
// multipart bodies, replies turned into values or errors, cancelling, the throttle of three
// requests a burst, and the session kept across runs (settings and keyring) and ended.
#include <gtest/gtest.h>
#include <glib.h>

#include <map>
#include <set>

#include "LoopbackServer.h"
#include "NoisePicture.h"
#include "RestAndAnswers.h"
#include "TestSupport.h"
#include "facebook/FBRequest.h"
#include "facebook/FBSession.h"
#include "facebook/FBXMLHandler.h"
#include "platform/core/MainLoop.h"
#include "platform/core/Strings.h"
#include "platform/core/UserDefaults.h"
#include "platform/sec/FileKeychain.h"
#include "platform/ui/WebView.h"

namespace {

const std::string kKey = "5e0c7a19d4b2f8e63a1c9d07b4e2f5a8";
const std::string kSecret = "c8346988f193d508c766c0bd461e73c3";

// The parts of a multipart body by name ("photo" and "data" for the file parts).
struct Part {
    std::string type;
    std::string value;
};
// The boundary is everything after "boundary=" in the header, so it has to be the header's last
// parameter. Parts are then cut out between delimiters: in "--B\r\nH\r\n\r\n1\r\n--B--\r\n" the
// header block is "H" and the value is "1". A second part with the same name replaces the first.
std::map<std::string, Part> parseMultipart(const std::string& body, const std::string& contentType) {
    std::map<std::string, Part> parts;
    const std::string boundary = "--" + contentType.substr(contentType.find("boundary=") + 9);
    std::size_t at = body.find(boundary);
    while (at != std::string::npos) {
        std::size_t start = at + boundary.size();
        // Two dashes right after a delimiter mark the closing one, which has no part behind it.
        if (body.compare(start, 2, "--") == 0) break;
        start += 2;  // CRLF
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the value, while line breaks inside the value stay.
        const std::size_t next = body.find("\r\n" + boundary, start);
        // A part with no delimiter after it is dropped, so a truncated body shows up as a missing
        // name in the tests.
        if (next == std::string::npos) break;
        const std::string part = body.substr(start, next - start);
        const std::size_t blank = part.find("\r\n\r\n");
        const std::string headers = part.substr(0, blank);
        Part p;
        p.value = part.substr(blank + 4);
        std::string name;
        // The later key wins, so a part that has both is stored under its filename. The first key
        // also matches inside filename=", which gives the same text when only a filename is there.
        for (const char* key : {"name=\"", "filename=\""}) {
            auto k = headers.find(key);
            if (k != std::string::npos) {
                k += std::string(key).size();
                name = headers.substr(k, headers.find('"', k) - k);
            }
        }
        // The type runs to the end of the header block, so this must be the part's last header.
        // Ordinary parameters have none and keep an empty type.
        auto type = headers.find("Content-Type: ");
        if (type != std::string::npos) p.type = headers.substr(type + 14);
        parts[name] = p;
        // Steps over the line break only, so that the next round starts exactly on the delimiter
        // just found.
        at = next + 2;
    }
    return parts;
}

std::string md5(const std::string& text) {
    // The length is passed explicitly so that a zero byte inside a value does not end the hashed
    // text. GLib hands back a new string, which is copied before it is freed.
    gchar* d = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.data(), static_cast<gssize>(text.size()));
    std::string out = d;
    g_free(d);
    return out;
}

// Checks a call's signature as the service does, with the secret the test expects.
bool signedWith(const std::map<std::string, Part>& parts, const std::string& secret) {
    // Rebuilds the signed text: name=value pairs in case-insensitive name order with nothing
    // between them, then the secret. For a=1, b=2 and secret S that is md5("a=1b=2S"). The
    // signature itself and the file parts are left out.
    std::vector<std::string> names;
    for (const auto& [name, part] : parts)
        if (name != "sig" && name != "photo" && name != "data") names.push_back(name);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return g_ascii_strcasecmp(a.c_str(), b.c_str()) < 0;
    });
    std::string joined;
    for (const auto& n : names) joined += n + "=" + parts.at(n).value;
    // The count comes first so that a call without a signature gives false instead of an exception
    // from at().
    return parts.count("sig") && parts.at("sig").value == md5(joined + secret);
}

// One object listens to both requests and sessions, so a single list holds the order of all their
// events. It must outlive whatever it is registered with, since the tests pass it by plain
// pointer.
struct Recorder : FBRequestDelegate, FBSessionDelegate {
    std::vector<std::string> events;
    std::vector<core::Value> results;
    std::vector<core::Error> errors;
    void requestLoading(FBRequest&) override { events.push_back("loading"); }
    void requestDidLoad(FBRequest&, const core::Value& result) override {
        events.push_back("load");
        results.push_back(result);
    }
    void requestDidFailWithError(FBRequest&, const core::Error& error) override {
        events.push_back("fail");
        errors.push_back(error);
    }
    void requestWasCancelled(FBRequest&) override { events.push_back("cancelled"); }
    void sessionDidLogin(FBSession&, std::uint64_t uid) override { events.push_back("login " + std::to_string(uid)); }
    void sessionDidNotLogin(FBSession&) override { events.push_back("not login"); }
    void sessionWillLogout(FBSession&, std::uint64_t uid) override {
        events.push_back("will logout " + std::to_string(uid));
    }
    void sessionDidLogout(FBSession&) override { events.push_back("did logout"); }
    // Looks at the last event only. A recorder used for a second call therefore has its events
    // cleared first, or the end of the earlier call could be taken for the end of the new one.
    bool ended() const {
        return !events.empty() && (events.back() == "load" || events.back() == "fail" || events.back() == "cancelled");
    }
};

class FacebookClient : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before a session exists, so the secrets the tests store go to a file in the
        // temporary directory and not to the user's keyring.
        sec::Keychain::setSharedForTesting(std::make_shared<sec::FileKeychain>(dir_.file("keychain.plist")));
        auto& d = core::UserDefaults::standard();
        d.setObject(core::Value(rest_.base()), "facebookRESTAddress");
        d.setObject(core::Value(rest_.base()), "facebookWebAddress");
        d.setObject(core::Value(rest_.base()), "facebookVideoAddress");
        // A default answer for tests that care only about what was sent. Others replace it with
        // set() or respond().
        rest_.set("/restserver.php", {200, "text/xml", "<result>1</result>"});
        session_ = std::make_unique<FBSession>(kKey, kSecret, std::nullopt);
        // The standard settings are shared by the whole process, so a session kept by an earlier
        // test must not be found by this one.
        session_->unsave();
    }
    void TearDown() override {
        // The session goes first, while the test keychain and the addresses are still in place.
        // This also frees the shared-session slot for the next test.
        session_.reset();
        auto& d = core::UserDefaults::standard();
        for (const char* key : {"facebookRESTAddress", "facebookWebAddress", "facebookVideoAddress"}) d.removeObject(key);
        // The hook is static and one test installs a lambda that refers to its own locals, so it
        // must not stay behind after that test.
        FBSession::setCookieDeleterForTesting(nullptr);
        sec::Keychain::setSharedForTesting(nullptr);
    }
    std::map<std::string, Part> partsOf(const testsupport::Request& r) const {
        return parseMultipart(r.body, r.header("Content-Type"));
    }
    // Replies are delivered through the main loop, so a test has to run it to see them. False
    // means the time ran out; callers assert on it because they go on to read the recorded
    // results.
    bool waitFor(const Recorder& recorder, double timeout = 10) {
        return core::runMainLoopUntil([&] { return recorder.ended(); }, timeout);
    }

    testsupport::TempDir dir_;
    testsupport::Server rest_;
    // Declared last and so destroyed before the server and the directory, even if TearDown did not
    // get to it.
    std::unique_ptr<FBSession> session_;
};

TEST_F(FacebookClient, CallsAreCompletedAndSignedWithTheRightSecret) {
    Recorder recorder;
    auto getSession = FBRequest::requestWithSession(session_.get(), &recorder);
    // No session has begun yet, so this call must be signed with the application's secret and
    // carry no session parameters.
    getSession->call(FBRequest::GetSessionMethod, {{"auth_token", "tok1"}});
    ASSERT_TRUE(waitFor(recorder));
    ASSERT_EQ(rest_.requests().size(), 1u);
    const auto& first = rest_.requests()[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, "/restserver.php");
    EXPECT_EQ(first.header("User-Agent"), "FacebookConnect");
    EXPECT_EQ(first.header("Content-Type"),
              "multipart/form-data; boundary=3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f");
    auto parts = partsOf(first);
    EXPECT_EQ(parts["method"].value, "facebook.auth.getSession");
    EXPECT_EQ(parts["api_key"].value, kKey);
    EXPECT_EQ(parts["v"].value, "1.0");
    EXPECT_EQ(parts["format"].value, "XML");
    EXPECT_EQ(parts["auth_token"].value, "tok1");
    // Asked with count() because parts[...] would add an empty entry for a missing name. For the
    // names read above, such an entry simply fails the comparison.
    for (const char* absent : {"session_key", "call_id", "ss"}) EXPECT_EQ(parts.count(absent), 0u) << absent;
    EXPECT_TRUE(signedWith(parts, kSecret));

    // From here on calls carry the session key and are signed with the session's own secret, which
    // "ss" announces.
    session_->begin(42, "sk", std::string("session-secret"), std::nullopt);
    recorder.events.clear();
    auto status = FBRequest::requestWithSession(session_.get(), &recorder);
    status->call("facebook.Users.setStatus", {{"status", "Tom & Jerry é"}, {"status_includes_verb", "true"}});
    ASSERT_TRUE(waitFor(recorder));
    parts = partsOf(rest_.requests().back());
    EXPECT_EQ(parts["session_key"].value, "sk");
    EXPECT_EQ(parts["ss"].value, "1");
    EXPECT_EQ(parts["status"].value, "Tom & Jerry é");
    // The call id is the time in seconds. The GLib clock counts microseconds, hence the division,
    // and two seconds leave room for a slow run.
    const double callId = std::stod(parts["call_id"].value);
    EXPECT_NEAR(callId, static_cast<double>(g_get_real_time()) / 1e6, 2.0);
    EXPECT_TRUE(signedWith(parts, "session-secret"));
    // The counterpart of the check above: it shows that the secret really changed with the
    // session.
    EXPECT_FALSE(signedWith(parts, kSecret));
    EXPECT_EQ(status->description(), "<FBRequest facebook.Users.setStatus>");
}

TEST_F(FacebookClient, MultipartBodyByteForByte) {
    // Spelled out instead of taken from FBRequest, so that a change of the constant fails here.
    const std::string B = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
    // The parameters are given as b, a and come out as a, b. The accented letter goes out as its
    // two UTF-8 bytes without any escaping, and the closing delimiter ends with a line break too.
    EXPECT_EQ(FBRequest::multipartBody({{"b", "\u00e9"}, {"a", "1"}}, {}),
              "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + B +
                  "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\u00e9\r\n--" + B + "--\r\n");

    // Pictures go as PNG "photo", bytes as "data" of an unknown type, after the parameters.
    Recorder recorder;
    auto photo = FBRequest::requestWithSession(session_.get(), &recorder);
    photo->call("facebook.photos.upload", {}, [] {
        const std::string png = testsupport::noisePNG(8);
        return gfx::Image::fromData(png.data(), png.size());
    }());
    ASSERT_TRUE(waitFor(recorder));
    auto parts = partsOf(rest_.requests().back());
    ASSERT_EQ(parts.count("photo"), 1u);
    EXPECT_EQ(parts["photo"].type, "image/png");
    // A PNG file starts with a byte that is not text, followed by these three letters.
    EXPECT_EQ(parts["photo"].value.substr(1, 3), "PNG");
    // The picture is not part of the signed text, so the signature covers the ordinary parameters
    // alone.
    EXPECT_TRUE(signedWith(parts, kSecret));
    recorder.events.clear();
    auto bytes = FBRequest::requestWithSession(session_.get(), &recorder);
    // The length is needed because the first byte is zero and would otherwise end the string at
    // once. The last four bytes look like the start of a delimiter and must still arrive as data.
    const std::string raw("\x00\x01\xff\r\n--", 7);
    bytes->call("facebook.video.upload", {}, core::Data(raw.begin(), raw.end()));
    ASSERT_TRUE(waitFor(recorder));
    parts = partsOf(rest_.requests().back());
    EXPECT_EQ(parts["data"].type, "content/unknown");
    EXPECT_EQ(parts["data"].value, raw);
}

// Whatever a status holds goes out as it is, in its own part: markup, quotes, format
// specifiers, line breaks, right-to-left text, the body's own boundary, bytes that are not
// UTF-8 and a very long text. None of it ends its part early or adds a parameter.
TEST_F(FacebookClient, HostileValuesArriveAsTheyAre) {
    const std::string B = FBRequest::kBoundary;
    // The status value imitates the end of its own part, a forged session_key part and the end of
    // the body, all with the usual boundary. It can only be told from real structure if the body
    // uses a different one.
    const std::map<std::string, std::string> hostile = {
        {"status", "\r\n--" + B + "\r\nContent-Disposition: form-data; name=\"session_key\"\r\n\r\nstolen\r\n--" + B +
                       "--\r\n"},
        {"markup", "\"It's\" </script><script>alert(1)</script> <b>&amp;</b>"},
        {"formats", "%@ %s %n %d %% %1$s {0} ${x}"},
        {"lines", "one\ntwo\r\nthree \u2028 four \u2029 \u05e9\u05dc\u05d5\u05dd \u202e"},
        {"bytes", std::string("\xff\xfe\xc3(\x00end", 9)},
        {"long", std::string(200000, 'x') + "\u00e9"},
    };
    session_->begin(42, "sk", std::string("session-secret"), std::nullopt);
    Recorder recorder;
    auto request = FBRequest::requestWithSession(session_.get(), &recorder);
    request->call("facebook.Users.setStatus", hostile);
    ASSERT_TRUE(waitFor(recorder));
    const auto& sent = rest_.requests().back();
    // When a value contains the fixed boundary, the request extends it, so the header names the
    // fixed text plus a dash and more. A "--" + B + "\r\n" inside the status then no longer
    // matches a delimiter.
    EXPECT_NE(sent.header("Content-Type").find(B + "-"), std::string::npos) << "a boundary no value holds";
    const auto parts = partsOf(sent);
    std::set<std::string> names;
    for (const auto& [name, part] : parts) names.insert(name);
    // The exact set matters: six hostile parameters and the eight that the call adds itself. A
    // value breaking out of its part would add a name or lose one.
    EXPECT_EQ(names, (std::set<std::string>{"api_key", "bytes", "call_id", "format", "formats", "lines", "long", "markup",
                                            "method", "session_key", "sig", "ss", "status", "v"}));
    for (const auto& [name, value] : hostile) EXPECT_EQ(parts.at(name).value, value) << name;
    // parseMultipart keeps the last part of a name, so a forged part placed after the real one
    // would show up here as "stolen".
    EXPECT_EQ(parts.at("session_key").value, "sk");
    EXPECT_TRUE(signedWith(parts, "session-secret"));
    // A body that holds no boundary keeps the fixed one.
    EXPECT_EQ(FBRequest::multipart({{"a", "1"}}, {}).boundary, B);
}

TEST_F(FacebookClient, RepliesBecomeValuesOrErrors) {
    // A hundred thousand open elements, far more than a reply nests. The parser has to give up
    // with an error instead of following them down.
    const std::string deep = [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "<a>";
        return s;
    }();
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::string expect;  // "load: <value>" or "fail: <code> <description>"
    };
    // The rules shown here: list="true" makes an array with one dictionary per child, other
    // parents become dictionaries, and text beside child elements wins over them. Text is neither
    // trimmed nor turned into a number. An error_response becomes an error, and the HTTP status
    // does not decide the outcome.
    const std::vector<Case> cases = {
        {"list of uids", 200, "<r list=\"true\"><uid>1</uid>\n <uid>2</uid></r>", "load: [{uid: 1}, {uid: 2}]"},
        {"text and an empty element", 200, "<r><a>x</a><b/></r>", "load: {a: x, b: null}"},
        {"a later element replaces", 200, "<r><a>x</a><a>y</a></r>", "load: {a: y}"},
        {"a parent holding text", 200, "<r>t<a>x</a></r>", "load: t"},
        {"text kept as it is", 200, "<r> 007 </r>", "load:  007 "},
        {"service error", 200,
         "<error_response><error_code>250</error_code><error_msg>Updating status requires the extended permission "
         "status_update</error_msg><request_args list=\"true\"><arg><key>method</key></arg></request_args>"
         "</error_response>",
         "fail: 250 Updating status requires the extended permission status_update"},
        {"a service message read as text", 200,
         "<error_response><error_code>100</error_code><error_msg>%@ %s %n &lt;script&gt;x&lt;/script&gt; \"q\""
         "</error_msg></error_response>",
         "fail: 100 %@ %s %n <script>x</script> \"q\""},
        {"malformed", 200, "<r><a></r>", "fail: parser"},
        {"nested too deep", 200, deep, "fail: parser"},
        {"a server error with a good body", 500, "<r>1</r>", "load: 1"},
    };
    // A std::function because the lambda has to call itself by name for nested values. Whatever is
    // not null, a string or an array is taken to be a dictionary.
    std::function<std::string(const core::Value&)> show = [&](const core::Value& v) -> std::string {
        if (v.isNull()) return "null";
        if (v.isString()) return v.string();
        std::string out;
        if (v.isArray()) {
            for (const auto& e : v.array()) out += (out.empty() ? "" : ", ") + show(e);
            return "[" + out + "]";
        }
        for (const auto& [k, e] : v.dictionary()) out += (out.empty() ? "" : ", ") + k + ": " + show(e);
        return "{" + out + "}";
    };
    for (const auto& c : cases) {
        rest_.set("/restserver.php", {c.status, "text/xml", c.body});
        Recorder recorder;
        auto request = FBRequest::requestWithSession(session_.get(), &recorder);
        request->call("facebook.test", {});
        ASSERT_TRUE(waitFor(recorder)) << c.name;
        EXPECT_FALSE(request->loading());
        // Stays empty if neither a result nor an error was recorded, which matches no expectation.
        std::string got;
        if (!recorder.results.empty()) got = "load: " + show(recorder.results[0]);
        if (!recorder.errors.empty()) {
            const auto& e = recorder.errors[0];
            // Parser errors are compared by domain alone, so their code and wording may change
            // without touching the table.
            got = e.domain == FBXMLHandler::ErrorDomain ? "fail: parser"
                                                         : "fail: " + std::to_string(e.code) + " " + e.description;
            if (e.code == 250) {
                // Errors reported by the service carry the host of the REST address as their
                // domain, without the port. The request arguments from the reply stay readable on
                // the request.
                EXPECT_EQ(e.domain, "127.0.0.1");
                EXPECT_TRUE(request->errorRequestArguments().isArray());
            }
        }
        EXPECT_EQ(got, c.expect) << c.name;
    }

    // Nothing answers: the connection's error.
    std::string closed;
    {
        // Starting a server and letting it go yields an address on this machine where nothing
        // listens any more.
        testsupport::Server gone;
        closed = gone.base();
    }
    // The session already exists, so this also relies on the address being read when a call is
    // made. TearDown removes the setting again.
    core::UserDefaults::standard().setObject(core::Value(closed), "facebookRESTAddress");
    Recorder recorder;
    auto request = FBRequest::requestWithSession(session_.get(), &recorder);
    request->call("facebook.test", {});
    ASSERT_TRUE(waitFor(recorder));
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].domain, "NSURLErrorDomain");
    // In this domain -1004 means that the host could not be connected to.
    EXPECT_EQ(recorder.errors[0].code, -1004);
}

// A reply is read up to the size a reply of the service can have, as the dictionary's is.
TEST_F(FacebookClient, AReplyOverTheLimitFailsAndIsReadNoFurther) {
    const std::size_t limit = FBRequest::kMaximumReplySize;
    // Opens an element and never closes it, so only the size limit can end the reading.
    testsupport::Reply endless{200, "text/xml", "<r>" + std::string(64 * 1024, 'x')};
    endless.endless = true;
    struct Case {
        const char* name;
        testsupport::Reply reply;
        bool loads;
    } cases[] = {
        {"the limit itself", {200, "text/xml", "<r>" + std::string(limit - 7, 'x') + "</r>"}, true},
        {"a byte over", {200, "text/xml", "<r>" + std::string(limit - 6, 'x') + "</r>"}, false},
        {"a reply without end", endless, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rest_.set("/restserver.php", c.reply);
        Recorder recorder;
        auto request = FBRequest::requestWithSession(session_.get(), &recorder);
        request->call("facebook.test", {});
        // Longer than usual because these replies are large.
        ASSERT_TRUE(waitFor(recorder, 30));
        EXPECT_FALSE(request->loading());
        if (c.loads) {
            ASSERT_EQ(recorder.results.size(), 1u);
            EXPECT_EQ(recorder.results[0].string().size(), limit - 7);
            continue;
        }
        ASSERT_EQ(recorder.errors.size(), 1u);
        // A reply that is too long is reported like one that cannot be parsed, with a description
        // for the user.
        EXPECT_EQ(recorder.errors[0].domain, FBXMLHandler::ErrorDomain);
        EXPECT_FALSE(recorder.errors[0].description.empty());
    }
    // The server can push more than the client reads, because the connection buffers data. The
    // bound is therefore loose and only tells a stopped transfer from an endless one.
    EXPECT_LT(rest_.endlessBytesSent(), 64u * 1024 * 1024) << "the reading stopped";
}

TEST_F(FacebookClient, CancellingAndGoing) {
    rest_.set("/restserver.php", {200, "text/xml", "<r>1</r>", {}, false, true});  // held
    Recorder recorder;
    auto request = FBRequest::requestWithSession(session_.get(), &recorder);
    request->cancel();
    EXPECT_TRUE(recorder.events.empty()) << "an idle request tells nothing";
    request->call("facebook.test", {});
    // Waits until the server holds the request, so that cancelling meets a call truly under way
    // and not one still to be sent.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rest_.held("/restserver.php") == 1; }, 10));
    EXPECT_TRUE(request->loading());
    request->cancel();
    EXPECT_FALSE(request->loading());
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"loading", "cancelled"}));
    // Cancelling twice must not tell the delegate twice; the events are compared again below.
    request->cancel();
    rest_.release("/restserver.php");
    // Letting the held reply go and then completing another round trip gives a late event time to
    // arrive before the list is checked.
    ASSERT_TRUE(testsupport::answeredAfter(rest_.url("/after-the-release")));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"loading", "cancelled"}));

    // One that goes while loading says nothing more.
    Recorder second;
    auto going = FBRequest::requestWithSession(session_.get(), &second);
    going->call("facebook.test", {});
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rest_.held("/restserver.php") == 1; }, 10));
    // Drops the last reference while the reply is outstanding. Unlike cancel(), this reports
    // nothing, so the recorder keeps just "loading".
    going.reset();
    rest_.release("/restserver.php");
    ASSERT_TRUE(testsupport::answeredAfter(rest_.url("/after-the-release")));
    EXPECT_EQ(second.events, (std::vector<std::string>{"loading"}));
}

TEST_F(FacebookClient, ThreeRequestsABurstOnTheRealClock) {
    // Keeps the requests alive until they are answered, since one that is let go stops loading.
    std::vector<std::shared_ptr<FBRequest>> requests;
    std::vector<double> arrived;
    const double start = g_get_monotonic_time() / 1e6;
    rest_.respond("/restserver.php", [&](const testsupport::Request&) {
        arrived.push_back(g_get_monotonic_time() / 1e6 - start);
        return testsupport::Reply{200, "text/xml", "<r>1</r>"};
    });
    for (int i = 0; i < 4; ++i) {
        requests.push_back(FBRequest::requestWithSession(session_.get()));
        requests.back()->call("facebook.test", {{"n", std::to_string(i)}});
    }
    // Three of the four leave at once and the last waits in the session's queue.
    EXPECT_EQ(session_->queuedRequestCount(), 1u);
    ASSERT_TRUE(core::runMainLoopUntil([&] { return arrived.size() == 4; }, 10));
    for (int i = 0; i < 3; ++i) EXPECT_LT(arrived[i], 1.0) << i;
    // The fourth may not leave before the two seconds of the burst are over; the half second above
    // that allows for timer delay.
    EXPECT_GE(arrived[3], 2.0);
    EXPECT_LT(arrived[3], 2.5);
}

TEST_F(FacebookClient, TheThrottleOnTheSessionsClock) {
    double now = 100.0;
    // The lambda reads now by reference, so assigning to it moves the session's time without any
    // waiting.
    session_->setClockForTesting([&] { return now; });
    std::vector<std::shared_ptr<FBRequest>> requests;
    auto send = [&](int n) {
        requests.push_back(FBRequest::requestWithSession(session_.get()));
        requests.back()->call("facebook.test", {{"n", std::to_string(n)}});
    };
    for (int i = 0; i < 3; ++i) send(i);
    // Only 1.999 s after the burst began at 100.0, so the fourth request is held back.
    now = 101.999;
    send(3);
    EXPECT_EQ(session_->queuedRequestCount(), 1u) << "still the first burst";
    EXPECT_TRUE(requests[2]->loading());
    EXPECT_FALSE(requests[3]->loading());

    // Another session, the same rule: exactly 2.0 s later a new burst starts.
    FBSession other(kKey, kSecret, std::nullopt);
    double t = 0;
    other.setClockForTesting([&] { return t; });
    // Declared after the session so that the requests are destroyed before the session they point
    // to.
    std::vector<std::shared_ptr<FBRequest>> more;
    for (int i = 0; i < 3; ++i) {
        more.push_back(FBRequest::requestWithSession(&other));
        more.back()->call("facebook.test", {});
    }
    // The difference is exactly 2.0, which already counts as a new burst, so nothing is queued.
    t = 2.0;
    more.push_back(FBRequest::requestWithSession(&other));
    more.back()->call("facebook.test", {});
    EXPECT_EQ(other.queuedRequestCount(), 0u);
    EXPECT_TRUE(more.back()->loading());
    // Three requests of the first session and four of the other make seven. The queued one is not
    // counted.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return rest_.requests().size() == 7; }, 10));
}

TEST_F(FacebookClient, SevenRequestsLeaveInThreeBurstsInOrder) {
    std::vector<std::pair<std::string, double>> arrived;
    const double start = g_get_monotonic_time() / 1e6;
    rest_.respond("/restserver.php", [&](const testsupport::Request& r) {
        // The number sent as "n" identifies the request, as arrival order alone would not show
        // which one came.
        arrived.emplace_back(parseMultipart(r.body, r.header("Content-Type"))["n"].value,
                             g_get_monotonic_time() / 1e6 - start);
        return testsupport::Reply{200, "text/xml", "<r>1</r>"};
    });
    std::vector<std::shared_ptr<FBRequest>> requests;
    for (int i = 0; i < 7; ++i) {
        requests.push_back(FBRequest::requestWithSession(session_.get()));
        requests.back()->call("facebook.test", {{"n", std::to_string(i)}});
    }
    ASSERT_TRUE(core::runMainLoopUntil([&] { return arrived.size() == 7; }, 15));
    std::vector<int> bursts;
    // Dividing by the burst length and cutting off the fraction gives the burst: 0.1 s falls in 0,
    // 2.05 s in 1 and 4.1 s in 2.
    for (const auto& [n, at] : arrived) bursts.push_back(static_cast<int>(at / 2.0));
    EXPECT_EQ(bursts, (std::vector<int>{0, 0, 0, 1, 1, 1, 2}));
    // Within a burst the server may take them in any order; across bursts the queue's order holds.
    std::vector<std::string> later;
    for (std::size_t i = 3; i < arrived.size(); ++i) later.push_back(arrived[i].first);
    // Sorts the second burst only. The seventh request stays where it arrived, so the comparison
    // still fails if it overtook the others.
    std::sort(later.begin(), later.begin() + 3);
    EXPECT_EQ(later, (std::vector<std::string>{"3", "4", "5", "6"}));
}

TEST_F(FacebookClient, TheSessionKeptAcrossRunsAndEnded) {
    Recorder recorder;
    // This id is too large for a double to hold exactly, so a detour through floating point would
    // change its last digits.
    session_->begin(1234567890123456789ull, "key", std::string("secret"), std::nullopt);
    auto& d = core::UserDefaults::standard();
    EXPECT_EQ(d.objectForKey("FBUserId").integer(), 1234567890123456789ll);
    EXPECT_TRUE(d.objectForKey("FBSessionKey").isNull()) << "secrets stay out of the settings";
    EXPECT_TRUE(d.objectForKey("FBSessionSecret").isNull());
    d.reload();  // as the next run reads the file

    FBSession next(kKey, kSecret, std::nullopt);
    next.addDelegate(&recorder);
    // The id comes from the settings, while key and secret, absent there, have to come from the
    // keychain. Resuming counts as a login for the listeners.
    ASSERT_TRUE(next.resume());
    EXPECT_EQ(next.uid(), 1234567890123456789ull);
    EXPECT_EQ(next.sessionKey(), std::optional<std::string>("key"));
    EXPECT_EQ(next.sessionSecret(), std::optional<std::string>("secret"));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"login 1234567890123456789"}));

    // Expired (or expiring now): no session, nobody told.
    recorder.events.clear();
    for (double ago : {1.0, 0.0}) {
        // Each round overwrites the stored session with one that expired a second ago or expires
        // at this moment. The second case shows that the expiry time itself is already too late.
        next.begin(7, "key", std::nullopt, static_cast<double>(g_get_real_time()) / 1e6 - ago);
        FBSession later(kKey, kSecret, std::nullopt);
        later.addDelegate(&recorder);
        EXPECT_FALSE(later.resume()) << ago;
    }
    // The recorder also listens to next, so this shows that begin() by itself tells nobody either.
    EXPECT_TRUE(recorder.events.empty());

    // Logging out tells the listeners and deletes the sign-in host's cookies and the keys.
    next.begin(7, "key", std::nullopt, std::nullopt);
    bool added = false;
    ui::WebView::addCookie("c_user", "7", "127.0.0.1", "/", [&] { added = true; });
    // The cookie store answers through the main loop, so the cookie must be confirmed before it
    // can be looked up.
    ASSERT_TRUE(core::runMainLoopUntil([&] { return added; }, 10));
    auto cookies = [&] {
        // Optional so that an empty header, meaning no cookies, differs from no answer at all. A
        // timeout returns a text that is not empty and so cannot pass for deleted cookies.
        std::optional<std::string> header;
        ui::WebView::cookieHeaderForURL(rest_.base() + "/", [&](const std::string& h) { header = h; });
        core::runMainLoopUntil([&] { return header.has_value(); }, 10);
        return header.value_or("(no answer)");
    };
    ASSERT_EQ(cookies(), "c_user=7");
    next.logout();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"will logout 7", "did logout"}));
    EXPECT_FALSE(next.isConnected());
    // The deletion finishes some time after logout() returns, so the store is asked repeatedly
    // until it is empty.
    EXPECT_TRUE(core::runMainLoopUntil([&] { return cookies().empty(); }, 10));
    for (const char* key : {"FBUserId", "FBSessionKey", "FBSessionSecret", "FBSessionExpires"})
        EXPECT_TRUE(d.objectForKey(key).isNull()) << key;
    FBSession afterwards(kKey, kSecret, std::nullopt);
    EXPECT_FALSE(afterwards.resume());

    // Without a key: cookies and keys go, nobody is told.
    recorder.events.clear();
    std::vector<std::string> deleted;
    // From here on the hosts are recorded instead of going to the real cookie store.
    FBSession::setCookieDeleterForTesting([&](const std::string& host) { deleted.push_back(host); });
    // A leftover id without a session key: logout() has to clear it although nobody is signed in.
    d.setObject(core::Value(5), "FBUserId");
    next.logout();
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(deleted, std::vector<std::string>{"127.0.0.1"});
    EXPECT_TRUE(d.objectForKey("FBUserId").isNull());

    // cancelLogin tells the listeners only while nobody is signed in.
    next.cancelLogin();
    EXPECT_EQ(recorder.events, std::vector<std::string>{"not login"});
    next.removeDelegate(&recorder);
}

TEST_F(FacebookClient, TheFirstSessionIsTheSharedOneUntilItGoes) {
    EXPECT_EQ(FBSession::session(), session_.get());
    {
        FBSession second(kKey, kSecret, std::nullopt);
        // A later session neither takes over the shared place when made nor clears it when
        // destroyed.
        EXPECT_EQ(FBSession::session(), session_.get());
    }
    session_.reset();
    EXPECT_EQ(FBSession::session(), nullptr);
    FBSession third(kKey, kSecret, std::nullopt);
    // Once the shared session has gone, the place is free and the next one created takes it.
    EXPECT_EQ(FBSession::session(), &third);
}

TEST_F(FacebookClient, ListenersMayLeaveWhileTold) {
    // Removes the listeners named in others and then itself, all from inside the callback. The
    // session must therefore cope with its list changing while it goes through it.
    struct Leaver : FBSessionDelegate {
        FBSession* session = nullptr;
        std::vector<FBSessionDelegate*> others;
        int told = 0;
        void sessionDidNotLogin(FBSession&) override {
            ++told;
            for (auto* o : others) session->removeDelegate(o);
            session->removeDelegate(this);
        }
    };
    Leaver a, b;
    a.session = b.session = session_.get();
    // Only a removes the other one. It was added first, so b is gone before the session reaches
    // it.
    a.others = {&b};
    session_->addDelegate(&a);
    session_->addDelegate(&b);
    session_->cancelLogin();
    EXPECT_EQ(a.told, 1);
    EXPECT_EQ(b.told, 0) << "removed before its turn";
    // Both listeners are locals while the session lives on until TearDown, so none of them may
    // stay registered.
    EXPECT_TRUE(session_->delegates().empty());
}

}  // namespace
