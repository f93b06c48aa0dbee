#pragma once
// A request to send: URL, method, headers in the order they were set, body, cache
// policy and time-out. A value: copy it to change it.
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "platform/net/URL.h"

namespace net {

// The platform's numbering. Requests carry it; the session keeps no cache of its own,
// so every policy loads from the network.
enum class CachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

class URLRequest {
public:
    static constexpr double kDefaultTimeout = 60.0;

    URLRequest(URL url, CachePolicy policy = CachePolicy::UseProtocolCachePolicy, double timeout = kDefaultTimeout)
        : url_(std::move(url)), cachePolicy_(policy), timeoutInterval_(timeout) {}

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    CachePolicy cachePolicy() const { return cachePolicy_; }
    void setCachePolicy(CachePolicy policy) { cachePolicy_ = policy; }
    // Seconds without any progress (connecting, sending, receiving) before the request fails.
    double timeoutInterval() const { return timeoutInterval_; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    const std::string& httpMethod() const { return method_; }
    void setHTTPMethod(std::string method) { method_ = std::move(method); }
    const core::Data& httpBody() const { return body_; }
    void setHTTPBody(core::Data body) { body_ = std::move(body); }

    // Header names compare without regard to case. Adding to a header that exists
    // joins the values with ", " on one line, in the order added.
    void addValue(const std::string& value, const std::string& field);
    void setValue(const std::string& value, const std::string& field);
    // Empty when the header is not set.
    std::string valueForHTTPHeaderField(const std::string& field) const;
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return headers_; }

private:
    std::vector<std::pair<std::string, std::string>>::iterator find(const std::string& field);

    URL url_;
    CachePolicy cachePolicy_;
    double timeoutInterval_;
    std::string method_ = "GET";
    core::Data body_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace net
