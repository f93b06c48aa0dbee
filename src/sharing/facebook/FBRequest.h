#pragma once
// One call of Facebook's REST interface: the parameters completed and signed, sent through the
// session's throttle as a multipart POST, and the XML reply turned into values or an error.
// post() sends a plain GET with the parameters in the query instead. The caller owns the
// request: one that goes while loading cancels its connection and tells nothing. Main thread
// only.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "FBRequestDelegate.h"
#include "platform/core/Value.h"
#include "platform/gfx/Image.h"
#include "platform/net/URLConnection.h"

class FBSession;

class FBRequest : public net::URLConnectionDelegate, public std::enable_shared_from_this<FBRequest> {
public:
    // The boundary of the multipart bodies.
    static constexpr const char* kBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
    static constexpr const char* kUserAgent = "FacebookConnect";
    static constexpr double kTimeout = 180.0;
    // A reply longer than this is no reply of the service: reading stops there and the request
    // fails as for a reply that is no XML.
    static constexpr std::size_t kMaximumReplySize = 1024 * 1024;
    // The two calls made before a session exists, signed with the application secret.
    static constexpr const char* GetSessionMethod = "facebook.auth.getSession";
    static constexpr const char* CreateTokenMethod = "facebook.auth.createToken";

    using Parameters = std::map<std::string, std::string>;
    // An image goes as a PNG "photo", bytes as "data" of an unknown type.
    using DataParam = std::variant<std::monostate, gfx::Image, core::Data>;

    explicit FBRequest(FBSession* session);
    ~FBRequest() override;
    static std::shared_ptr<FBRequest> requestWithSession(FBSession* session, FBRequestDelegate* delegate = nullptr);
    // On the shared session.
    static std::shared_ptr<FBRequest> requestWithDelegate(FBRequestDelegate* delegate);
    static std::shared_ptr<FBRequest> request() { return requestWithDelegate(nullptr); }

    // Not owned.
    void setDelegate(FBRequestDelegate* delegate) { delegate_ = delegate; }
    FBRequestDelegate* delegate() const { return delegate_; }
    FBSession* session() const { return session_; }
    const core::Value& userInfo() const { return userInfo_; }
    void setUserInfo(core::Value info) { userInfo_ = std::move(info); }

    // A signed REST call, sent through the session.
    void call(const std::string& method, const Parameters& params, DataParam dataParam = {});
    // A plain request to an address of the caller's, sent through the session.
    void post(const std::string& url, const Parameters& params);
    // Stops a loading request and tells the delegate; nothing for an idle one.
    void cancel();
    bool loading() const { return connection_ != nullptr; }

    const std::string& url() const { return url_; }
    const std::optional<std::string>& method() const { return method_; }
    const Parameters& params() const { return params_; }
    // When the request connected (seconds since 1970).
    double timestamp() const { return timestamp_; }
    // The "request_args" of the last service error.
    const core::Value& errorRequestArguments() const { return errorRequestArguments_; }
    std::string description() const;

    // The signature of a parameter set: names sorted ignoring case, "name=value" joined, the
    // secret appended, MD5 in lower-case hexadecimal.
    static std::string signature(const Parameters& params, const std::string& secret);
    // The multipart body of a parameter set and data, and the boundary it uses: kBoundary,
    // unless a value or the data holds it (a status may hold any text). Then the boundary is
    // made longer until no part holds it, so no value can end its part early and pass for
    // parameters of its own.
    struct Multipart {
        std::string boundary;
        std::string body;
    };
    static Multipart multipart(const Parameters& params, const DataParam& dataParam);
    static std::string multipartBody(const Parameters& params, const DataParam& dataParam) {
        return multipart(params, dataParam).body;
    }
    // The address of a plain request: the parameters escaped after "?" (or "&").
    static std::string urlWithParameters(const std::string& url, const Parameters& params);

    // Connects now (the session's throttle decides when).
    void connect();

    void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
    void connectionDidReceiveData(net::URLConnection&, const core::Data& data) override;
    void connectionDidFinishLoading(net::URLConnection&) override;
    void connectionDidFailWithError(net::URLConnection&, const core::Error& error) override;

private:
    void handleResponseData(const std::string& data);
    void failWithError(const core::Error& error);

    FBSession* session_;
    FBRequestDelegate* delegate_ = nullptr;
    std::string url_;
    std::optional<std::string> method_;
    Parameters params_;
    DataParam dataParam_;
    core::Value userInfo_;
    double timestamp_ = 0;
    std::shared_ptr<net::URLConnection> connection_;
    std::string responseText_;
    core::Value errorRequestArguments_;
};
