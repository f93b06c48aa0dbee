/*
 * Completes and signs the parameters of a call, sends it over one connection and turns the reply
 * into a delegate call. call() and post() fill in url_, method_ and params_ and hand the request
 * to the session, whose throttle runs connect() now or later; without a session connect() runs
 * directly. The connection's callbacks gather the reply in responseText_, and handleResponseData()
 * ends in requestDidLoad or failWithError(). A set method_ means a signed multipart POST, an empty
 * one a plain GET, so it must be settled before sending.
 */
#include "FBRequest.h"

#include <glib.h>

#include <algorithm>
#include <vector>

#include "FBSession.h"
#include "FBXMLHandler.h"
#include "FVURLAdditions.h"
#include "platform/core/Bundle.h"
#include "platform/core/Strings.h"
#include "platform/net/URL.h"
#include "platform/net/URLRequest.h"

namespace {

constexpr const char* kCRLF = "\r\n";

// Folds ASCII letters only, so the order does not depend on the user's locale. Names that differ
// only in case count as equal here.
bool caseInsensitiveLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return g_ascii_tolower(x) < g_ascii_tolower(y);
    });
}

// The length is passed along, so a NUL byte inside a value is digested too instead of ending the
// text.
std::string md5Hex(const std::string& text) {
    // GLib writes the digest in lower-case hexadecimal, as the service checks it.
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, text.data(), static_cast<gssize>(text.size()));
    std::string hex = digest ? digest : "";
    g_free(digest);
    return hex;
}

double now1970() { return static_cast<double>(g_get_real_time()) / 1e6; }

}  // namespace

FBRequest::FBRequest(FBSession* session) : session_(session) {}

FBRequest::~FBRequest() {
    // Going while loading stops the connection and tells nobody.
    if (connection_) {
        // The delegate is cleared before the cancel, so that nothing the cancel sets off can call
        // into an object being destroyed.
        connection_->setDelegate(nullptr);
        connection_->cancel();
    }
}

std::shared_ptr<FBRequest> FBRequest::requestWithSession(FBSession* session, FBRequestDelegate* delegate) {
    auto request = std::make_shared<FBRequest>(session);
    request->setDelegate(delegate);
    return request;
}

std::shared_ptr<FBRequest> FBRequest::requestWithDelegate(FBRequestDelegate* delegate) {
    return requestWithSession(FBSession::session(), delegate);
}

std::string FBRequest::description() const { return "<FBRequest " + (method_ ? *method_ : url_) + ">"; }

// --- the parameters ---------------------------------------------------------------------------

std::string FBRequest::signature(const Parameters& params, const std::string& secret) {
    // The pairs are joined with nothing between them: "v" = "1.0" and "Format" = "XML" with the
    // secret "s" give the digest of "Format=XMLv=1.0s". The stable sort leaves names that are
    // equal but for case in the map's byte order, so the result is the same on each run.
    std::vector<std::string> names;
    for (const auto& [name, value] : params) names.push_back(name);
    std::stable_sort(names.begin(), names.end(), caseInsensitiveLess);
    std::string joined;
    for (const auto& name : names) joined += name + "=" + params.at(name);
    return md5Hex(joined + secret);
}

FBRequest::Multipart FBRequest::multipart(const Parameters& params, const DataParam& dataParam) {
    // All parts are built before a boundary is chosen, because the choice has to look through
    // every one of them, headers and data included.
    std::vector<std::string> parts;
    for (const auto& [name, value] : params)
        parts.push_back("Content-Disposition: form-data; name=\"" + name + "\"" + kCRLF + kCRLF + value);
    if (const auto* image = std::get_if<gfx::Image>(&dataParam)) {
        const auto png = image->pngData();
        parts.push_back(std::string("Content-Disposition: form-data; filename=\"photo\"") + kCRLF +
                        "Content-Type: image/png" + kCRLF + kCRLF + std::string(png.begin(), png.end()));
    } else if (const auto* bytes = std::get_if<core::Data>(&dataParam)) {
        parts.push_back(std::string("Content-Disposition: form-data; filename=\"data\"") + kCRLF +
                        "Content-Type: content/unknown" + kCRLF + kCRLF + std::string(bytes->begin(), bytes->end()));
    }
    Multipart out{kBoundary, {}};
    // Each try starts again from kBoundary: when that is found in a part, the next candidates end
    // in "-0", "-1" and so on, until one is found nowhere.
    const auto held = [&](const std::string& boundary) {
        return std::any_of(parts.begin(), parts.end(),
                           [&](const std::string& part) { return part.find(boundary) != std::string::npos; });
    };
    // Finite parts cannot hold every longer boundary: the count ends.
    for (int n = 0; held(out.boundary); ++n) out.boundary = std::string(kBoundary) + "-" + std::to_string(n);
    const std::string separator = std::string(kCRLF) + "--" + out.boundary + kCRLF;
    out.body = "--" + out.boundary + kCRLF;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out.body += separator;
        out.body += parts[i];
    }
    // The two dashes after the boundary mark the end of the whole body, not the start of another
    // part.
    out.body += std::string(kCRLF) + "--" + out.boundary + "--" + kCRLF;
    return out;
}

std::string FBRequest::urlWithParameters(const std::string& url, const Parameters& params) {
    std::string query;
    for (const auto& [name, value] : params)
        query += (query.empty() ? "" : "&") + name + "=" + FVURLAdditions::stringByAddingPercentEscapes(value);
    // With no parameters the address stays as it was, without a trailing "?". An address that
    // already has a query is extended: "page?a=1" and "b" = "2" give "page?a=1&b=2".
    if (query.empty()) return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + query;
}

void FBRequest::call(const std::string& method, const Parameters& params, DataParam dataParam) {
    url_ = method == "facebook.video.upload" ? FBSession::videoURL() : FBSession::apiURL();
    method_ = method;
    dataParam_ = std::move(dataParam);
    params_ = params;
    // Set after the caller's parameters are copied, so these names win over entries of the same
    // name in params.
    params_["method"] = method;
    params_["api_key"] = session_ ? session_->apiKey() : std::string();
    params_["v"] = "1.0";
    params_["format"] = "XML";
    // These two calls carry no session key and are signed with the application secret, even if the
    // session already has a secret of its own.
    const bool beforeSession = method == GetSessionMethod || method == CreateTokenMethod;
    std::string secret;
    if (session_) secret = session_->apiSecret().value_or("");
    if (!beforeSession) {
        params_["session_key"] = session_ ? session_->sessionKey().value_or("") : std::string();
        params_["call_id"] = core::formatDouble(now1970(), "%.0f");
        // A session secret replaces the application secret for signing, and "ss" tells the service
        // so. It has to be in params_ before the signature is made.
        if (session_ && session_->sessionSecret()) {
            params_["ss"] = "1";
            secret = *session_->sessionSecret();
        }
    }
    // Comes last because the signature covers the parameters set so far; one added or changed
    // after this line would no longer match it. The image or bytes in dataParam_ are not part of
    // it.
    params_["sig"] = signature(params_, secret);
    if (session_)
        session_->send(shared_from_this());
    else
        connect();
}

void FBRequest::post(const std::string& url, const Parameters& params) {
    url_ = url;
    // An empty method_ is what makes connect() send a GET with the parameters in the address.
    // Without the reset, a request used before for call() would post again.
    method_.reset();
    params_ = params;
    dataParam_ = {};
    if (session_)
        session_->send(shared_from_this());
    else
        connect();
}

// --- the connection ---------------------------------------------------------------------------

void FBRequest::connect() {
    // The delegate may let the request go when told: keep it for the call.
    auto keep = weak_from_this().lock();
    // Told before the address is checked, so a bad address gives requestLoading followed by a
    // failure. loading() still answers false at this point.
    if (delegate_) delegate_->requestLoading(*this);
    const std::string address = method_ ? url_ : urlWithParameters(url_, params_);
    auto url = net::URL::withString(address);
    if (!url) {
        failWithError(core::Error{net::URLError::Domain, net::URLError::BadURL,
                                  core::fillPlaceholders(core::L("The address %@ is not valid."), {address})});
        return;
    }
    net::URLRequest request(*url, net::CachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    request.setValue(kUserAgent, "User-Agent");
    // The request stays a GET unless there is a method. For a POST the address is left bare and
    // the parameters travel in the body, whose boundary must be the one named in the header.
    if (method_) {
        request.setHTTPMethod("POST");
        const Multipart body = multipart(params_, dataParam_);
        request.setValue("multipart/form-data; boundary=" + body.boundary, "Content-Type");
        request.setHTTPBody(core::Data(body.body.begin(), body.body.end()));
    }
    // Taken here and not in call(), so time spent in the session's queue is not counted.
    timestamp_ = now1970();
    responseText_.clear();
    connection_ = net::URLConnection::connectionWithRequest(request, this);
}

void FBRequest::cancel() {
    if (!connection_) return;
    // Taken out of the member first: loading() is already false when the delegate hears of the
    // cancel, and a second cancel() from there does nothing.
    auto connection = std::move(connection_);
    connection->setDelegate(nullptr);
    connection->cancel();
    responseText_.clear();
    if (delegate_) delegate_->requestWasCancelled(*this);
}

void FBRequest::connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) {
    // Text gathered before this response is dropped, so only what follows the latest response is
    // parsed.
    responseText_.clear();
    if (delegate_) delegate_->requestDidReceiveResponse(*this, response);
}

void FBRequest::connectionDidReceiveData(net::URLConnection&, const core::Data& data) {
    // Checked before appending, so the buffer never grows past the limit. A reply of exactly
    // 1048576 bytes passes; 1048570 held and 10 more arriving fail.
    if (responseText_.size() + data.size() > kMaximumReplySize) {
        if (auto connection = std::move(connection_)) {
            // Detached before the failure is told, so the delegate does not also hear of a finish
            // for the same reply.
            connection->setDelegate(nullptr);
            connection->cancel();
        }
        responseText_.clear();
        failWithError(core::Error{FBXMLHandler::ErrorDomain, 0, "The reply is larger than a reply of the service."});
        return;
    }
    responseText_.append(data.begin(), data.end());
}

void FBRequest::connectionDidFinishLoading(net::URLConnection&) {
    std::string data = std::move(responseText_);
    responseText_.clear();
    // Released before the reply is handled, so the delegate finds the request idle when it is told
    // the result.
    connection_.reset();
    handleResponseData(data);
}

void FBRequest::connectionDidFailWithError(net::URLConnection&, const core::Error& error) {
    responseText_.clear();
    connection_.reset();
    failWithError(error);
}

void FBRequest::failWithError(const core::Error& error) {
    if (delegate_) delegate_->requestDidFailWithError(*this, error);
}

void FBRequest::handleResponseData(const std::string& data) {
    // The HTTP status is not looked at: the service says what went wrong in the reply.
    FBXMLHandler handler;
    // A reply that does not parse fails with the parser's own error, and its root is not looked
    // at.
    if (!handler.parse(data)) {
        failWithError(*handler.parseError());
        return;
    }
    const core::Value& root = handler.rootObject();
    if (handler.rootName() == "error_response") {
        // Answers an empty value when the root is no dictionary or lacks the name, so an
        // incomplete error reply still reaches the delegate as a failure, with code 0 or an empty
        // message.
        const auto field = [&](const char* name) {
            if (!root.isDictionary()) return core::Value();
            const auto& d = root.dictionary();
            auto it = d.find(name);
            return it == d.end() ? core::Value() : it->second;
        };
        const core::Value code = field("error_code");
        const core::Value message = field("error_msg");
        // Stored before the failure is told, because the delegate reads it from the request during
        // that call.
        errorRequestArguments_ = field("request_args");
        failWithError(core::Error{FBSession::apiHost(),
                                  static_cast<int>(code.isString() ? core::leadingIntegerValue(code.string()) : 0),
                                  message.isString() ? message.string() : std::string()});
        return;
    }
    if (delegate_) delegate_->requestDidLoad(*this, root);
}
