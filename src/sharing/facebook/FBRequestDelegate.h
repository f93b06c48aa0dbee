#pragma once
// What a Facebook request tells its caller; every call is optional.
#include "platform/core/Errors.h"
#include "platform/core/Value.h"
#include "platform/net/URLResponse.h"

class FBRequest;

class FBRequestDelegate {
public:
    virtual ~FBRequestDelegate() = default;
    virtual void requestLoading(FBRequest&) {}
    virtual void requestDidReceiveResponse(FBRequest&, const net::URLResponse&) {}
    // The reply as values (see FBXMLHandler).
    virtual void requestDidLoad(FBRequest&, const core::Value& /*result*/) {}
    // A service error has the REST host as its domain and its "error_code"; its "request_args"
    // are the request's errorRequestArguments().
    virtual void requestDidFailWithError(FBRequest&, const core::Error&) {}
    virtual void requestWasCancelled(FBRequest&) {}
};
